// The engine's worker threads and their lifecycle, nothing else: one chain
// of workers, each of which first ends or waits for the one before it, so
// that one worker at a time uses the device. What a worker does is the
// session's (SessionThreads.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum class WorkerKind { Update, Version };

struct WorkerThread {
    explicit WorkerThread(WorkerKind k) : kind(k) {}
    const WorkerKind kind;
    // Written and read by any thread without a lock.
    std::atomic<bool> stop{false};     // asked to end (a newer query supersedes this one)
    std::atomic<bool> finished{false}; // ended, and so has every worker before it
    // Set before the thread starts, read by it only.
    uint32_t session = 0;    // the number of the update session it carries
    uint64_t deviceOpen = 0; // CHid's number of the open it works on (0: none); closed at its end
    // Touched only by this worker's own thread once it runs.
    std::shared_ptr<WorkerThread> previous;
    std::thread thread;
};

class WorkerChain {
public:
    using Body = std::function<void(WorkerThread&)>;

    // Runs body on a new thread once the worker before it is out of the way:
    // a version query still waiting is asked to stop, then whichever worker
    // it was is joined on the new thread (never on the caller's). False, and
    // nothing started, once Close has begun.
    bool Start(const std::shared_ptr<WorkerThread>& worker, Body body);
    // No worker starts from now on; the last one is asked to stop.
    void Close();
    bool Closed() const { return m_closed.load(); }
    // The last worker started has ended (and so has every one before it).
    bool Finished() const;
    // Joins the last worker; the ones before it were joined by their successors.
    void Join();

private:
    // m_lock guards m_last and orders Close against Start: once Close has
    // returned no Start succeeds. Nothing is joined while it is held.
    mutable std::mutex m_lock;
    std::shared_ptr<WorkerThread> m_last; // guarded by m_lock
    std::atomic<bool> m_closed{false};    // written under m_lock, read by any thread
};
