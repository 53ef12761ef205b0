#include "app/GuiThreadCalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <memory>

namespace {

// What the waiting caller and the posted call share.
struct CallState {
    std::mutex lock;
    std::condition_variable released;
    bool bReleased = false;
    bool bRan = false;
};

// Lives as long as the posted call: its end (after the call ran, or when Qt
// drops the call unrun) releases the caller.
struct Releaser {
    explicit Releaser(std::shared_ptr<CallState> s) : state(std::move(s)) {}
    ~Releaser() {
        std::lock_guard<std::mutex> hold(state->lock);
        state->bReleased = true;
        state->released.notify_all();
    }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    std::shared_ptr<CallState> state;
};

} // namespace

GuiThreadCalls::GuiThreadCalls(QObject* context) : m_context(context) {}

bool GuiThreadCalls::Run(const std::function<void()>& f) {
    if (QThread::currentThread() == m_context->thread()) {
        f();
        return true;
    }
    auto state = std::make_shared<CallState>();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_bClosed)
            return false;
        auto releaser = std::make_shared<Releaser>(state);
        // f stays valid: this thread waits below until the call has ended.
        QMetaObject::invokeMethod(
            m_context,
            [releaser, &f] {
                f();
                std::lock_guard<std::mutex> ran(releaser->state->lock);
                releaser->state->bRan = true;
            },
            Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> wait(state->lock);
    state->released.wait(wait, [&] { return state->bReleased; });
    return state->bRan;
}

void GuiThreadCalls::Close() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bClosed = true;
    }
    QCoreApplication::sendPostedEvents(m_context, QEvent::MetaCall);
}

bool GuiThreadCalls::IsClosed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bClosed;
}
