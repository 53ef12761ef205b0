// Passes everything on to another HID platform and lets a test act on each
// output report just before it goes out, on the thread that writes it (to
// close the window at a chosen point of a conversation, for example).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "hid/HidPlatform.h"

class ObservedHidPlatform : public HidPlatform {
public:
    using WriteHook = std::function<void(const uint8_t* report, std::size_t n)>;

    explicit ObservedHidPlatform(std::shared_ptr<HidPlatform> inner);

    // Called before every write through a handle of this platform; null: none.
    void OnWrite(WriteHook hook);

    std::vector<UsbDeviceIds> ListUsbDevices() override;
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;
    bool RegisterNotification(HidEventSink* sink) override;
    int NotificationFd() const override;
    void DispatchNotifications() override;

    struct Hook {
        std::mutex lock;
        WriteHook call; // guarded by lock
    };

private:
    std::shared_ptr<HidPlatform> m_inner;
    std::shared_ptr<Hook> m_hook = std::make_shared<Hook>();
};
