/*
 * Both queues take a task out under the mutex and run it after releasing the lock, so a running
 * task may itself post. CWorkQueue sleeps on a condition variable in its own thread; CTaskInbox
 * has no thread and relies on m_wake to get RunAll called.
 */
#include "core/WorkQueue.h"

namespace tarnwick {

// m_thread is declared last, so the mutex, the queue and the flag exist before Run uses them.
CWorkQueue::CWorkQueue() : m_thread([this] { Run(); }) {}

CWorkQueue::~CWorkQueue() {
    Stop();
}

void CWorkQueue::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_bStopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CWorkQueue::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
        m_tasks.clear();
    }
    m_wake.notify_one();
    // False on a second Stop, such as the destructor's after an explicit one.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CWorkQueue::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStopping || !m_tasks.empty(); });
            if (m_bStopping) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

void CTaskInbox::Post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake();
}

void CTaskInbox::RunAll() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(m_mutex);
            if (m_tasks.empty()) {
                return;
            }
            // Taken out before it runs, so a nested RunAll goes on with the next task instead of
            // repeating this one.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace tarnwick
