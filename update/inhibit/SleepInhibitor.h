// Keeps the system from sleeping or shutting down while firmware is being
// written: a logind "sleep:shutdown" block inhibitor, held from Take() to
// Release() (or destruction). Takes and Releases pair up and may overlap (a
// session overtaken by the next ends after that one began): the block is held
// until every Take has had its Release. Where there is no logind (containers,
// other systems) Take() says so in one trace line and the program goes on.
#pragma once

#include <mutex>
#include <string>

class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // who and why appear in the system's list of inhibitors. True when held.
    bool Take(const std::string& who, const std::string& why);
    void Release();
    bool Held() const;

private:
    void CloseLocked();

    mutable std::mutex m_lock;
    int m_holds = 0; // Takes not yet matched by a Release; guarded by m_lock
    int m_fd = -1;   // the inhibitor lives as long as this descriptor; guarded by m_lock
};
