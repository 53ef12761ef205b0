// The HID platform on Windows: SetupDi lists the present USB devices and HID
// interfaces, HidD_GetAttributes reads an interface's ids, overlapped
// ReadFile/WriteFile move the reports (WinHidHandle), and a message-only
// window receives HID arrival and removal (WinDeviceNotifier).
//
// Hotplug runs on the owner's thread: RegisterNotification makes the window on
// the calling thread, and the sink is called from that thread's message loop
// (NotificationFd() stays -1). Register and unregister on that one thread.
//
//   auto platform = std::make_shared<WinHidPlatform>();
//   SetDefaultHidPlatform(platform);           // before the window's CHid
//   ... the GUI thread's message loop (Qt's, or GetMessage/DispatchMessage)
#pragma once

#include <memory>
#include <mutex>

#include "hid/HidPlatform.h"

// Not windows.h here: its macros (WAIT_TIMEOUT and kin) collide with the
// names of Hid.h in files that include both.
class WinDeviceNotifier;

class WinHidPlatform final : public HidPlatform {
public:
    WinHidPlatform();
    ~WinHidPlatform() override;

    WinHidPlatform(const WinHidPlatform&) = delete;
    WinHidPlatform& operator=(const WinHidPlatform&) = delete;

    // Members of the USB device interface class whose device id carries
    // "VID_xxxx" and "PID_xxxx", in the system's order.
    std::vector<UsbDeviceIds> ListUsbDevices() override;
    // Present HID interfaces whose attributes can be read, in the system's order.
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;

    bool RegisterNotification(HidEventSink* sink) override;

private:
    std::mutex m_notifyLock;
    std::unique_ptr<WinDeviceNotifier> m_notifier; // guarded by m_notifyLock
};

// Reads the hex digits (at most four) after "VID_" and after "PID_" of a
// device id such as "USB\VID_1209&PID_320C\5&1A2B"; false when either is
// missing.
bool ParseUsbDeviceId(const wchar_t* deviceId, UsbDeviceIds* ids);
