/*
 * Lists USB devices and HID interfaces by walking SetupDi information sets, and hands opening and
 * hotplug to WinHidHandle and WinDeviceNotifier. Both listings have the same shape: get the set of
 * present members, enumerate by index until the call fails, skip what cannot be read, then destroy
 * the set. USB ids are parsed out of the device id text, while HID ids are asked of the opened
 * interface. Paths leave as UTF-8 and come back to Open in that form.
 */
#include "hid/windows/WinHidPlatform.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cwchar>
#include <vector>

extern "C" {
#include <hidsdi.h>
}

#include "common/Trace.h"
#include "hid/windows/WinDeviceNotifier.h"
#include "hid/windows/WinHidHandle.h"
#include "hid/windows/WinHidText.h"

namespace {

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}: the USB device interface class.
const GUID kUsbDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Exactly four hex digits after the prefix ("%4X" without its leniency).
bool HexAfter(const wchar_t* text, const wchar_t* prefix, uint16_t* value) {
    // The search is case-sensitive and takes the first match. One to four digits are accepted:
    // "VID_1209&" builds 0x1, 0x12, 0x120, 0x1209, while "VID_12&" stops at the ampersand with
    // 0x12. The terminating null is no hex digit either, so the loop cannot run past the text.
    const wchar_t* at = std::wcsstr(text, prefix);
    if (at == nullptr)
        return false;
    at += std::wcslen(prefix);
    unsigned v = 0;
    int digits = 0;
    for (; digits < 4; ++digits) {
        const wchar_t c = at[digits];
        unsigned d;
        if (c >= L'0' && c <= L'9')
            d = c - L'0';
        else if (c >= L'A' && c <= L'F')
            d = c - L'A' + 10;
        else if (c >= L'a' && c <= L'f')
            d = c - L'a' + 10;
        else
            break;
        v = v * 16 + d;
    }
    if (digits == 0)
        return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

// The interface path of one member of a device information set.
bool InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* itf, std::wstring* path) {
    DWORD size = 0;
    // Without a buffer the call only reports the size needed, in bytes, so its failure return is
    // expected and ignored. The check below catches a size left at 0.
    SetupDiGetDeviceInterfaceDetailW(set, itf, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return false;
    // DWORD-aligned storage for the variable-length record.
    std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // The size of the fixed structure, not of the storage behind it; the call rejects a record
    // with any other value here.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, itf, detail, size, nullptr, nullptr))
        return false;
    *path = detail->DevicePath;
    return true;
}

} // namespace

WinHidPlatform::WinHidPlatform() : m_notifier(std::make_unique<WinDeviceNotifier>()) {}

// Defined here, where WinDeviceNotifier is a complete type: unique_ptr needs that to delete it.
WinHidPlatform::~WinHidPlatform() = default;

bool ParseUsbDeviceId(const wchar_t* deviceId, UsbDeviceIds* ids) {
    // The vendor id is stored before the product id is looked for, so ids may be half filled when
    // this returns false.
    return deviceId != nullptr && HexAfter(deviceId, L"VID_", &ids->vendorId) &&
           HexAfter(deviceId, L"PID_", &ids->productId);
}

std::vector<UsbDeviceIds> WinHidPlatform::ListUsbDevices() {
    std::vector<UsbDeviceIds> result;
    HDEVINFO set = SetupDiGetClassDevsW(&kUsbDeviceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return result;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        wchar_t deviceId[200] = {};
        if (CM_Get_Device_IDW(info.DevInst, deviceId, 200, 0) != CR_SUCCESS)
            continue;
        UsbDeviceIds ids;
        // Equal ids are kept: two identical devices give two entries.
        if (ParseUsbDeviceId(deviceId, &ids))
            result.push_back(ids);
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

std::vector<HidInterface> WinHidPlatform::ListHidInterfaces() {
    std::vector<HidInterface> result;
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    HDEVINFO set =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return result;
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, i, &itf); ++i) {
        std::wstring path;
        if (!InterfacePath(set, &itf, &path))
            continue;
        // No access rights: the ids can be read even from the keyboards and
        // mice that the system keeps for itself.
        HANDLE probe = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            continue;
        HIDD_ATTRIBUTES attrib{};
        attrib.Size = sizeof attrib;
        const bool ok = HidD_GetAttributes(probe, &attrib);
        // Closed before ok is looked at, so that skipping the interface does not leak the handle.
        CloseHandle(probe);
        if (!ok)
            continue;
        HidInterface entry;
        entry.path = PathToUtf8(path.c_str());
        entry.vendorId = attrib.VendorID;
        entry.productId = attrib.ProductID;
        result.push_back(std::move(entry));
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

std::unique_ptr<HidHandle> WinHidPlatform::Open(const std::string& path, HidAccess access,
                                                HidOpenError* error) {
    return WinHidHandle::Open(path, access, error);
}

bool WinHidPlatform::RegisterNotification(HidEventSink* sink) {
    // Keeps two callers from changing the notifier's registration at once.
    std::lock_guard<std::mutex> hold(m_notifyLock);
    return m_notifier->SetSink(sink);
}
