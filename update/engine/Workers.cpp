/*
 * Chains worker threads: Start hands each new worker the one before it, and the new thread joins
 * that one before running its own body, so joining the last ends the chain.
 */
#include "engine/Workers.h"

namespace {

void RunWorker(WorkerThread* self, const WorkerChain::Body& body) {
    if (std::shared_ptr<WorkerThread> previous = std::move(self->previous)) {
        if (previous->kind == WorkerKind::Version)
            previous->stop = true;
        previous->thread.join();
    }
    body(*self);
    self->finished = true;
}

} // namespace

bool WorkerChain::Start(const std::shared_ptr<WorkerThread>& worker, Body body) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closed)
        return false;
    worker->previous = std::move(m_last);
    m_last = worker;
    // Started under m_lock, so the thread member is set before a successor or Join can reach it.
    // The raw pointer stays valid: m_last, then the successor's previous, keeps the worker until
    // it is joined.
    worker->thread = std::thread(RunWorker, worker.get(), std::move(body));
    return true;
}

void WorkerChain::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_closed = true;
    if (m_last)
        m_last->stop = true;
}

bool WorkerChain::Finished() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_last || m_last->finished;
}

void WorkerChain::Join() {
    std::shared_ptr<WorkerThread> last;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        last = std::move(m_last);
    }
    if (last && last->thread.joinable())
        last->thread.join();
}
