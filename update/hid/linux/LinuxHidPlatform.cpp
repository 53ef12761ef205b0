#include "hid/linux/LinuxHidPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libudev.h>
#include <poll.h>
#include <utility>

#include "common/Trace.h"
#include "hid/linux/HidrawHandle.h"
#include "hid/linux/HidrawIds.h"

namespace {

// Parses a hexadecimal id of up to 16 bits; false for anything else.
bool ParseHexId(const char* text, uint16_t* value) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    if (*end != '\0' || v > 0xFFFF)
        return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

unsigned long SysattrNumber(udev_device* dev, const char* name) {
    const char* text = udev_device_get_sysattr_value(dev, name);
    return text ? std::strtoul(text, nullptr, 10) : 0;
}

// The N of "hidrawN".
unsigned long HidrawNumber(udev_device* dev) {
    const char* num = udev_device_get_sysnum(dev);
    return num ? std::strtoul(num, nullptr, 10) : 0;
}

} // namespace

LinuxHidPlatform::LinuxHidPlatform() : m_udev(udev_new()) {
    if (m_udev == nullptr) {
        TRACE("udev_new failed\n");
        return;
    }
    // Started at once so that the owner can watch its descriptor from the
    // beginning; events before a registration are dropped at dispatch.
    udev_monitor* mon = udev_monitor_new_from_netlink(m_udev, "udev");
    if (mon == nullptr) {
        TRACE("udev_monitor_new_from_netlink failed\n");
        return;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(mon, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(mon) < 0) {
        TRACE("udev monitor could not start\n");
        udev_monitor_unref(mon);
        return;
    }
    m_monitor = mon;
}

LinuxHidPlatform::~LinuxHidPlatform() {
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
}

void LinuxHidPlatform::ForEachDevice(const char* subsystem,
                                     const std::function<void(udev_device*)>& visit) {
    std::lock_guard<std::mutex> hold(m_udevLock);
    if (m_udev == nullptr)
        return;
    udev_enumerate* en = udev_enumerate_new(m_udev);
    if (en == nullptr)
        return;
    udev_enumerate_add_match_subsystem(en, subsystem);
    udev_enumerate_scan_devices(en);
    udev_list_entry* item;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en)) {
        udev_device* dev = udev_device_new_from_syspath(m_udev, udev_list_entry_get_name(item));
        if (dev == nullptr)
            continue; // gone meanwhile
        visit(dev);
        udev_device_unref(dev);
    }
    udev_enumerate_unref(en);
}

std::vector<UsbDeviceIds> LinuxHidPlatform::ListUsbDevices() {
    struct Entry {
        unsigned long bus, dev;
        UsbDeviceIds ids;
    };
    std::vector<Entry> found;
    ForEachDevice("usb", [&found](udev_device* dev) {
        // USB interfaces have no ids of their own: only devices count.
        UsbDeviceIds ids;
        if (ParseHexId(udev_device_get_sysattr_value(dev, "idVendor"), &ids.vendorId) &&
            ParseHexId(udev_device_get_sysattr_value(dev, "idProduct"), &ids.productId)) {
            found.push_back({SysattrNumber(dev, "busnum"), SysattrNumber(dev, "devnum"), ids});
        }
    });
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        return std::pair(a.bus, a.dev) < std::pair(b.bus, b.dev);
    });
    std::vector<UsbDeviceIds> result;
    result.reserve(found.size());
    for (const Entry& e : found)
        result.push_back(e.ids);
    return result;
}

std::vector<HidInterface> LinuxHidPlatform::ListHidInterfaces() {
    std::vector<std::pair<unsigned long, HidInterface>> found;
    ForEachDevice("hidraw", [&found](udev_device* dev) {
        const char* node = udev_device_get_devnode(dev);
        // The parent belongs to dev: no unref of its own.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        HidInterface itf;
        if (node && hid &&
            ParseHidId(udev_device_get_property_value(hid, "HID_ID"), &itf.vendorId,
                       &itf.productId)) {
            itf.path = node;
            found.emplace_back(HidrawNumber(dev), std::move(itf));
        }
    });
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HidInterface> result;
    result.reserve(found.size());
    for (auto& e : found)
        result.push_back(std::move(e.second));
    return result;
}

std::unique_ptr<HidHandle> LinuxHidPlatform::Open(const std::string& path, HidAccess access,
                                                  HidOpenError* error) {
    return HidrawHandle::Open(path, access, error);
}

bool LinuxHidPlatform::RegisterNotification(HidEventSink* sink) {
    std::lock_guard<std::mutex> hold(m_udevLock);
    m_sink = sink;
    return sink == nullptr || m_monitor != nullptr;
}

int LinuxHidPlatform::NotificationFd() const {
    return m_monitor ? udev_monitor_get_fd(m_monitor) : -1;
}

void LinuxHidPlatform::DispatchNotifications() {
    // Everything that waits is one burst: a storm of plugging would otherwise
    // cost a full scan per event on the owner's thread, and fall further
    // behind the queue with each one.
    bool arrival = false;
    bool removal = false;
    bool overflow = false;
    std::string path;
    HidEventSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_udevLock);
        if (m_monitor == nullptr)
            return;
        const int fd = udev_monitor_get_fd(m_monitor);
        for (;;) {
            // Only what waits now: the owner's thread must never block here.
            // A queue that ran over shows as an error on the socket.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLERR)))
                break;
            errno = 0;
            udev_device* dev = udev_monitor_receive_device(m_monitor);
            if (dev == nullptr) {
                if (errno != ENOBUFS)
                    break;
                // Events were lost; the ones after the overflow still wait.
                TRACE("hotplug events lost: the queue ran over\n");
                overflow = true;
                continue;
            }
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            if (action && node) {
                if (std::strcmp(action, "add") == 0) {
                    arrival = true;
                    path = node;
                } else if (std::strcmp(action, "remove") == 0) {
                    removal = true;
                    if (!arrival)
                        path = node;
                }
            }
            udev_device_unref(dev);
        }
        sink = m_sink;
    }
    // Outside the lock: the sink rescans, and may run a nested dispatch from
    // a prompt's modal loop. After lost events anything may have arrived.
    if (sink == nullptr)
        return;
    if (arrival || overflow)
        sink->OnHidArrival(path);
    else if (removal)
        sink->OnHidRemoval(path);
}
