// The HID platform on Linux: libudev lists the USB devices and the hidraw
// nodes, hidraw syscalls move the reports, and a udev netlink monitor reports
// hidraw arrival and removal.
//
// Hotplug runs on the owner's thread: NotificationFd() is a descriptor that
// turns readable when events wait; the owner watches it (QSocketNotifier,
// poll) and calls DispatchNotifications(), which calls the registered sink
// there. Register, unregister and dispatch belong on that one thread.
//
//   auto platform = std::make_shared<LinuxHidPlatform>();
//   SetDefaultHidPlatform(platform);            // before the window's CHid
//   QSocketNotifier n(platform->NotificationFd(), QSocketNotifier::Read);
//   connect(&n, &QSocketNotifier::activated, [&] { platform->DispatchNotifications(); });
//
// The descriptor is -1 only when udev could not be reached; the platform then
// lists nothing and reports no events.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

#include "hid/HidPlatform.h"

struct udev;
struct udev_monitor;
struct udev_device;

class LinuxHidPlatform final : public HidPlatform {
public:
    LinuxHidPlatform();
    ~LinuxHidPlatform() override;

    LinuxHidPlatform(const LinuxHidPlatform&) = delete;
    LinuxHidPlatform& operator=(const LinuxHidPlatform&) = delete;

    // USB devices with idVendor/idProduct, by bus and device number.
    std::vector<UsbDeviceIds> ListUsbDevices() override;
    // hidraw nodes (/dev/hidrawN) with the ids of their HID device, by N.
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;

    // The monitor lives as long as the platform, registered or not, so the
    // descriptor stays valid for the owner's watcher.
    bool RegisterNotification(HidEventSink* sink) override;
    int NotificationFd() const override;
    // Reads every event waiting now and passes hidraw "add" and "remove" on
    // to the sink; never blocks.
    void DispatchNotifications() override;

private:
    // Calls visit with every device of the subsystem, under the udev lock.
    void ForEachDevice(const char* subsystem,
                       const std::function<void(struct udev_device*)>& visit);

    mutable std::mutex m_udevLock; // libudev objects are not thread-safe
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr; // set once, in the constructor
    HidEventSink* m_sink = nullptr;           // guarded by m_udevLock
};
