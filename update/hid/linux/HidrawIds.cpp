/*
 * Finds a device's ids by scanning the hidraw subsystem for its device number and parsing the
 * HID_ID property of its HID parent. Each lookup makes a udev context of its own, so it shares no
 * libudev object with other callers and takes no lock.
 */
#include "hid/linux/HidrawIds.h"

#include <cstdlib>
#include <cstring>
#include <libudev.h>

bool ParseHidId(const char* hidId, uint16_t* vendorId, uint16_t* productId) {
    if (hidId == nullptr)
        return false;
    const char* first = std::strchr(hidId, ':');
    const char* second = first ? std::strchr(first + 1, ':') : nullptr;
    if (second == nullptr)
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(first + 1, &end, 16);
    // The number must fill the field up to the second colon. 00001209 gives 0x1209; 00011209 is
    // refused rather than cut to 16 bits, and so is an overflow, which strtoul returns as
    // ULONG_MAX.
    if (end != second || end == first + 1 || v > 0xFFFF)
        return false;
    unsigned long p = std::strtoul(second + 1, &end, 16);
    if (*end != '\0' || end == second + 1 || p > 0xFFFF)
        return false;
    *vendorId = static_cast<uint16_t>(v);
    *productId = static_cast<uint16_t>(p);
    return true;
}

bool HidrawIdsByDeviceNumber(dev_t devnum, UsbDeviceIds* ids) {
    udev* u = udev_new();
    if (u == nullptr)
        return false;
    bool found = false;
    udev_enumerate* en = udev_enumerate_new(u);
    if (en != nullptr) {
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_scan_devices(en);
        udev_list_entry* item;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en)) {
            udev_device* dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(item));
            if (dev == nullptr)
                continue;
            if (!found && udev_device_get_devnum(dev) == devnum) {
                // The parent belongs to dev: it gets no unref of its own and must be read before
                // dev is released.
                udev_device* hid =
                    udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
                found = hid != nullptr && ParseHidId(udev_device_get_property_value(hid, "HID_ID"),
                                                     &ids->vendorId, &ids->productId);
            }
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
    }
    udev_unref(u);
    return found;
}
