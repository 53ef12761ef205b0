/*
 * Keeps one process-wide map from device key to a holder count and a release callback. Acquire
 * calls take only for a key without an entry; the destructor that brings the count to zero calls
 * release and erases the entry, so the next Acquire takes afresh.
 */
#include "hid/SharedDeviceHold.h"

#include <map>
#include <mutex>

namespace {

struct Entry {
    int holders = 0;
    std::function<void()> release;
};

std::mutex& HoldsLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Entry>& Holds() {
    static std::map<std::string, Entry> holds;
    return holds;
}

} // namespace

std::shared_ptr<SharedDeviceHold> SharedDeviceHold::Acquire(const std::string& key,
                                                            const Take& take, HidHold* status) {
    // Stays locked through take(), as the destructor does through release(), so neither callback
    // may acquire or drop a hold: the mutex is not recursive.
    std::lock_guard<std::mutex> hold(HoldsLock());
    auto it = Holds().find(key);
    if (it == Holds().end()) {
        std::function<void()> release;
        *status = take(&release);
        if (*status != HidHold::Held)
            return nullptr;
        it = Holds().emplace(key, Entry{0, std::move(release)}).first;
    }
    ++it->second.holders;
    *status = HidHold::Held;
    return std::shared_ptr<SharedDeviceHold>(new SharedDeviceHold(key));
}

SharedDeviceHold::~SharedDeviceHold() {
    std::lock_guard<std::mutex> hold(HoldsLock());
    auto it = Holds().find(m_key);
    if (it == Holds().end() || --it->second.holders > 0)
        return;
    if (it->second.release)
        it->second.release();
    Holds().erase(it);
}
