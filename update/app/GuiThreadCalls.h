// Runs functions on the thread of a Qt object (the window's thread) for
// callers on other threads, and lets them wait until the function has run.
//
// Unlike a blocking-queued call, a waiting caller is never left behind: once
// Close() has run, no new call is posted, and every call posted before it
// has run by the time Close() returns (or its caller was released without
// it). So the owner may join its worker threads after Close().
#pragma once

#include <functional>
#include <mutex>

class QObject;

class GuiThreadCalls {
public:
    explicit GuiThreadCalls(QObject* context);

    GuiThreadCalls(const GuiThreadCalls&) = delete;
    GuiThreadCalls& operator=(const GuiThreadCalls&) = delete;

    // Runs f on the context's thread and returns once it has run. On that
    // thread itself f runs at once (a queued call would wait for itself).
    // False when f did not run: closed, or the call was dropped.
    bool Run(const std::function<void()>& f);

    // From now on Run() from other threads returns false at once; the calls
    // already posted run now. Called on the context's thread.
    void Close();
    bool IsClosed() const;

private:
    QObject* m_context; // not owned
    mutable std::mutex m_lock;
    bool m_bClosed = false; // guarded by m_lock
};
