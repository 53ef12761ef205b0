// Finding and classifying the receiver among the present HID interfaces.
#include <cstdio>

#include "common/Trace.h"
#include "hid/Hid.h"

std::atomic<int32_t> g_bLatestPresent{0};
std::atomic<int32_t> g_bLatestPrompted{0};

namespace {
constexpr int IDS_ALREADY_LATEST = 32;

// Shown when the receiver is plugged in but this user may not open it: what
// the user can do about it, since the scan would otherwise just see nothing.
#if defined(_WIN32)
// Windows refuses the open when another program holds the receiver.
const wchar_t* const kPermissionHint =
    L"The receiver is connected, but it cannot be opened: another program may be using it.\n\n"
    L"Close that program, then unplug the receiver and plug it in again.";
#else
const wchar_t* const kPermissionHint =
    L"The receiver is connected, but this user is not allowed to open it.\n\n"
    L"Install the udev rule 70-velmor-receiver.rules that comes with this program "
    L"(into /etc/udev/rules.d or /lib/udev/rules.d), then unplug the receiver and plug it in "
    L"again.";
#endif

// Only the receiver in update mode is ever opened; a receiver that already
// runs the latest firmware is recognised without opening it.
bool HasReceiverIds(const HidInterface& itf) {
    return itf.vendorId == BOOT_VID && itf.productId == BOOT_PID;
}
} // namespace

int32_t CHid::DeviceTypeOf(uint16_t vendorId, uint16_t productId) {
    struct Known {
        uint16_t vid, pid;
        int32_t type;
    };
    static const Known known[] = {
        {0x1235, 0xAB11, 0},
        {0x1235, 0xAB12, 1},
        {0x1235, 0xAB20, 3},
        {0x1235, 0xAB21, 2},
        {0x1002, 0x9000, 4},
        {0x2002, 0x9000, 5},
        {BOOT_VID, BOOT_PID, DEVICE_TYPE_BOOT},
    };
    for (const Known& k : known) {
        if (k.vid == vendorId && k.pid == productId)
            return k.type;
    }
    return DEVICE_TYPE_UNKNOWN;
}

bool CHid::ClassifyDevice(uint16_t vendorId, uint16_t productId) {
    g_DeviceType = DeviceTypeOf(vendorId, productId);
    return g_DeviceType != DEVICE_TYPE_UNKNOWN;
}

bool CHid::RegisterHidNotification() {
    if (!m_platform)
        return false;
    m_hDevNotify = m_platform->RegisterNotification(m_hOwnerWnd);
    return m_hDevNotify;
}

bool CHid::OpenHidDevice(std::unique_ptr<HidHandle>& handle) {
    return WalkHidInterfaces(handle, nullptr);
}

bool CHid::WalkHidInterfaces(std::unique_ptr<HidHandle>& handle, bool* receiverDenied) {
    handle.reset();
    if (receiverDenied)
        *receiverDenied = false;
    if (!m_platform)
        return false;
    // Classified into locals and published once at the end: a worker that
    // looks at the type or the path meanwhile sees the last scan's result,
    // never the type of some interface this walk only passed over.
    bool examined = false;
    for (const HidInterface& itf : m_platform->ListHidInterfaces()) {
        HidOpenError error = HidOpenError::None;
        handle = m_platform->Open(itf.path, HidAccess::ReadWrite, &error);
        if (!handle) {
            if (receiverDenied && error == HidOpenError::PermissionDenied && HasReceiverIds(itf))
                *receiverDenied = true;
            continue; // kept by the system or gone meanwhile: passed over
        }
        TRACE("HIDAttrib.VendorID:0x%x  HIDAttrib.ProductID: 0x%x BOOT_VID BOOT_PID=%x %x\n",
              itf.vendorId, itf.productId, BOOT_VID, BOOT_PID);
        examined = true;
        const int32_t type = DeviceTypeOf(itf.vendorId, itf.productId);
        if (type != DEVICE_TYPE_UNKNOWN) {
            {
                // Type and path as one step: no one sees the new type with
                // the old path.
                std::lock_guard<std::mutex> hold(g_DeviceLock);
                g_DeviceType = type;
                m_DevicePath = itf.path;
            }
            TRACE("m_DevicePath:%s\n", itf.path.c_str());
            return true;
        }
        handle.reset();
    }
    // Nothing known: the type says so when anything could be examined, and
    // keeps its earlier value when nothing could.
    if (examined) {
        std::lock_guard<std::mutex> hold(g_DeviceLock);
        g_DeviceType = DEVICE_TYPE_UNKNOWN;
    }
    return false;
}

bool CHid::DetectDevice() {
    // One scan at a time. The lock is let go while the prompt is open: its
    // modal loop may run a scan on this thread, and a scan on another thread
    // must not wait for the user. The exchange on g_bLatestPrompted keeps the
    // prompt to one per presence either way.
    std::unique_lock<std::mutex> scan(m_scanLock);

    g_bLatestPresent = 0;
    if (m_platform) {
        for (const UsbDeviceIds& usb : m_platform->ListUsbDevices()) {
            if (usb.vendorId == BOOT_VID && usb.productId == LATEST_PID)
                g_bLatestPresent = 1;
        }
    }
    if (g_bLatestPresent) {
        int32_t notYet = 0;
        if (g_bLatestPrompted.compare_exchange_strong(notYet, 1) && m_hOwnerWnd) {
            scan.unlock();
            m_hOwnerWnd->ShowPrompt(m_hOwnerWnd->LoadLangString(IDS_ALREADY_LATEST),
                                    PROMPT_LATEST_FIRMWARE);
            scan.lock();
        }
    } else {
        g_bLatestPrompted = 0;
    }

    std::unique_ptr<HidHandle> HidDevHandle;
    bool receiverDenied = false;
    const bool found = WalkHidInterfaces(HidDevHandle, &receiverDenied);
    HidDevHandle.reset(); // the scan only looks; nothing stays open during a prompt

    if (m_bNotifyRegistered == 0) {
        m_bNotifyRegistered = 1;
        // Outside the scan lock: a platform may hold its own lock while it
        // delivers an event, and the event's handler scans.
        scan.unlock();
        RegisterHidNotification();
        scan.lock();
    }

    // Once per presence, like the latest-firmware prompt.
    if (receiverDenied) {
        int32_t notYet = 0;
        if (m_bPermissionHinted.compare_exchange_strong(notYet, 1) && m_hOwnerWnd) {
            TRACE("Receiver present but not permitted.\n");
            scan.unlock();
            m_hOwnerWnd->ShowPrompt(kPermissionHint, PROMPT_OK);
            scan.lock();
        }
    } else {
        m_bPermissionHinted = 0;
    }

    if (found) {
        TRACE("My Device detected.\n");
        m_bDeviceDetected = 1;
        return true;
    }
    TRACE("My Device not detected.\n");
    m_bDeviceDetected = 0;
    return false;
}
