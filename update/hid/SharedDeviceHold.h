// The exclusive hold on a device, shared by every handle of this process:
// the system's lock is taken once, when the first handle asks for it, and
// let go when the last handle that holds it closes. Reopening the device
// (a new worker, the next session) therefore never finds it busy because of
// this process's own handles, and the counting happens under one lock, so a
// handle that closes while another asks cannot make the device look busy.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "hid/HidPlatform.h"

class SharedDeviceHold {
public:
    ~SharedDeviceHold();
    SharedDeviceHold(const SharedDeviceHold&) = delete;
    SharedDeviceHold& operator=(const SharedDeviceHold&) = delete;

    // Takes the system's lock with take() unless a handle of this process
    // already holds the device known as key. take returns Held and sets
    // *release (called once, when the last holder goes), or Busy / Failed.
    using Take = std::function<HidHold(std::function<void()>* release)>;
    static std::shared_ptr<SharedDeviceHold> Acquire(const std::string& key, const Take& take,
                                                     HidHold* status);

private:
    explicit SharedDeviceHold(std::string key) : m_key(std::move(key)) {}
    std::string m_key;
};
