// Vendor and product ids of hidraw devices, as the kernel's device database
// (libudev) states them. Both the platform's enumeration and an open handle's
// check of what it opened ask here.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "hid/HidPlatform.h"

// HID_ID is "bus:vendor:product" with 32-bit hex fields, e.g.
// "0003:00001209:0000320C"; false for anything else.
bool ParseHidId(const char* hidId, uint16_t* vendorId, uint16_t* productId);

// The ids of the hidraw device whose node has the device number devnum, from
// the kernel's device database; false when no such hidraw device is present.
bool HidrawIdsByDeviceNumber(dev_t devnum, UsbDeviceIds* ids);
