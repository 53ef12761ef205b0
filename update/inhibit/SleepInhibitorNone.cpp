// Systems without logind: the program goes on without an inhibitor.
#include "common/Trace.h"
#include "inhibit/SleepInhibitor.h"

SleepInhibitor::~SleepInhibitor() = default;

bool SleepInhibitor::Take(const std::string&, const std::string&) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_holds;
    TRACE("no sleep inhibitor on this system\n");
    return false;
}

void SleepInhibitor::Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    CloseLocked();
}

void SleepInhibitor::CloseLocked() {
    m_holds = 0; // nothing is held here
}

bool SleepInhibitor::Held() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fd >= 0; // never taken here
}
