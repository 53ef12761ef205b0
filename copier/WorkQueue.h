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

} // namespace tarnwick
