#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tarnwick {

// Runs tasks one after another on a thread of its own.
class CWorkQueue {
public:
    CWorkQueue();
    ~CWorkQueue();
    CWorkQueue(const CWorkQueue&) = delete;
    CWorkQueue& operator=(const CWorkQueue&) = delete;

    void Post(std::function<void()> task);

    // Lets the running task finish, drops the waiting ones and ends the thread. Further posts
    // are ignored.
    void Stop();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_bStopping = false;
    std::thread m_thread;
};

// Work that other threads hand to a window's thread, run there in the order it was posted.
class CTaskInbox {
public:
    // wake (called on the posting thread) has the window's thread call RunAll soon.
    explicit CTaskInbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Any thread.
    void Post(std::function<void()> task);
    // The window's thread: runs the posted tasks, and those posted while they run. A task may
    // open a message box, whose loop may call RunAll again.
    void RunAll();

private:
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
};

} // namespace tarnwick
