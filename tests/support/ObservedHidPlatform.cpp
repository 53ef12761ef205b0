/*
 * Wraps a HID platform and the handles it opens, forwarding each call unchanged except that a
 * write first runs the test's hook. The platform and its handles share one Hook object through a
 * shared_ptr, so a hook set or cleared later also takes effect on handles already open, and the
 * hook state lives as long as a handle still holds it.
 */
#include "ObservedHidPlatform.h"

namespace {

class ObservedHandle : public HidHandle {
public:
    ObservedHandle(std::unique_ptr<HidHandle> inner,
                   std::shared_ptr<ObservedHidPlatform::Hook> hook)
        : m_inner(std::move(inner)), m_hook(std::move(hook)) {}

    HidIoStatus Write(const uint8_t* data, std::size_t n) override {
        ObservedHidPlatform::WriteHook call;
        {
            // The hook is copied under the lock and called outside it, so it may itself call
            // OnWrite without a deadlock, and a slow hook does not hold up writers on other
            // handles.
            std::lock_guard<std::mutex> hold(m_hook->lock);
            call = m_hook->call;
        }
        if (call)
            call(data, n);
        return m_inner->Write(data, n);
    }

    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override {
        return m_inner->Read(data, n, timeoutMs, got);
    }
    bool ReadDeviceIds(UsbDeviceIds* ids) override { return m_inner->ReadDeviceIds(ids); }
    HidHold HoldExclusive() override { return m_inner->HoldExclusive(); }

private:
    std::unique_ptr<HidHandle> m_inner;
    std::shared_ptr<ObservedHidPlatform::Hook> m_hook;
};

} // namespace

ObservedHidPlatform::ObservedHidPlatform(std::shared_ptr<HidPlatform> inner)
    : m_inner(std::move(inner)) {}

void ObservedHidPlatform::OnWrite(WriteHook hook) {
    std::lock_guard<std::mutex> hold(m_hook->lock);
    m_hook->call = std::move(hook);
}

std::vector<UsbDeviceIds> ObservedHidPlatform::ListUsbDevices() {
    return m_inner->ListUsbDevices();
}

std::vector<HidInterface> ObservedHidPlatform::ListHidInterfaces() {
    return m_inner->ListHidInterfaces();
}

std::unique_ptr<HidHandle> ObservedHidPlatform::Open(const std::string& path, HidAccess access,
                                                     HidOpenError* error) {
    std::unique_ptr<HidHandle> inner = m_inner->Open(path, access, error);
    // A failed open stays null for the caller, since a wrapper around null would look like an open
    // handle and crash on first use.
    if (!inner)
        return nullptr;
    return std::make_unique<ObservedHandle>(std::move(inner), m_hook);
}

bool ObservedHidPlatform::RegisterNotification(HidEventSink* sink) {
    return m_inner->RegisterNotification(sink);
}

int ObservedHidPlatform::NotificationFd() const {
    return m_inner->NotificationFd();
}

void ObservedHidPlatform::DispatchNotifications() {
    m_inner->DispatchNotifications();
}
