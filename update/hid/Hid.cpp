/*
 * Opens the receiver and moves reports to and from it. OpenDevicePath checks and holds the device,
 * then publishes each handle, the writer together with the device type; WriteHid and ReadHid take
 * a handle and that type in one step and derive the report length from it. Each open gets a
 * number, by which a finished worker closes or tests only its own open. Failures that cannot pass
 * by themselves are kept in a flag that the next successful open clears.
 */
#include "hid/Hid.h"

#include <cstring>

#include "common/Trace.h"

std::atomic<int32_t> g_DeviceType{0};
std::mutex g_DeviceLock;

namespace {

std::mutex& DefaultPlatformLock() {
    // Built on first use, so a call made while another file's statics are being initialised finds
    // it ready.
    static std::mutex lock;
    return lock;
}

std::shared_ptr<HidPlatform>& DefaultPlatform() {
    static std::shared_ptr<HidPlatform> platform;
    return platform;
}

} // namespace

std::shared_ptr<HidPlatform> GetDefaultHidPlatform() {
    std::lock_guard<std::mutex> hold(DefaultPlatformLock());
    return DefaultPlatform();
}

void SetDefaultHidPlatform(std::shared_ptr<HidPlatform> platform) {
    std::lock_guard<std::mutex> hold(DefaultPlatformLock());
    DefaultPlatform() = std::move(platform);
}

// The length includes the report id, so DEVICE_TYPE_BOOT carries up to 63 bytes of data and types
// 0 to 5 carry 8. 0 means that nothing can be sent.
std::size_t HidWriteLength(int32_t deviceType) {
    switch (deviceType) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return 9;
    case DEVICE_TYPE_BOOT:
        return 64;
    default:
        return 0;
    }
}

std::size_t HidReadLength(int32_t deviceType) {
    switch (deviceType) {
    case 0:
    case 1:
    case 2:
    case 3:
        return 8;
    case 4:
    case 5:
        return 10;
    case DEVICE_TYPE_BOOT:
        return 64;
    default:
        return 0;
    }
}

// The default is taken once, here: a later SetDefaultHidPlatform reaches only objects built after
// it.
CHid::CHid() : CHid(GetDefaultHidPlatform()) {}

CHid::CHid(std::shared_ptr<HidPlatform> platform) : m_platform(std::move(platform)) {}

CHid::~CHid() {
    // The platform may be null, as OpenDevicePath also allows for.
    if (m_hDevNotify && m_platform)
        m_platform->RegisterNotification(nullptr);
    m_hDevNotify = false;
    std::lock_guard<std::mutex> hold(m_handleLock);
    m_hWriteHandle.reset();
    m_hReadHandle.reset();
}

std::string CHid::GetDevicePath() const {
    std::lock_guard<std::mutex> hold(g_DeviceLock);
    return m_DevicePath;
}

void CHid::SetDevicePath(const std::string& path) {
    std::lock_guard<std::mutex> hold(g_DeviceLock);
    m_DevicePath = path;
}

bool CHid::HandlesOpen() const {
    std::lock_guard<std::mutex> hold(m_handleLock);
    return m_hWriteHandle || m_hReadHandle;
}

std::shared_ptr<HidHandle> CHid::WriteHandle(int32_t* deviceType) const {
    std::lock_guard<std::mutex> hold(m_handleLock);
    *deviceType = m_nOpenType;
    return m_hWriteHandle;
}

std::shared_ptr<HidHandle> CHid::ReadHandle(int32_t* deviceType) const {
    std::lock_guard<std::mutex> hold(m_handleLock);
    *deviceType = m_nOpenType;
    return m_hReadHandle;
}

int32_t CHid::OpenDeviceType() const {
    std::lock_guard<std::mutex> hold(m_handleLock);
    return m_nOpenType;
}

void CHid::CloseDevice() {
    std::lock_guard<std::mutex> hold(m_handleLock);
    m_hWriteHandle.reset();
    m_hReadHandle.reset();
}

void CHid::CloseDeviceOpenedAs(uint64_t opened) {
    std::lock_guard<std::mutex> hold(m_handleLock);
    // If the worker of open 1 ends after open 2 has begun, 1 no longer matches and the handles of
    // open 2 stay.
    if (opened != m_nOpenNumber)
        return;
    m_hWriteHandle.reset();
    m_hReadHandle.reset();
}

bool CHid::IsOpenAs(uint64_t opened) const {
    std::lock_guard<std::mutex> hold(m_handleLock);
    // The number alone is not enough: closing resets the handles but leaves m_nOpenNumber as it
    // was.
    return opened == m_nOpenNumber && m_hWriteHandle && m_hReadHandle;
}

bool CHid::OpenDevicePath() {
    uint64_t opened = 0;
    return OpenDevicePath(&opened);
}

bool CHid::OpenDevicePath(uint64_t* opened) {
    {
        // The number grows even when the open then fails, so from here on no earlier open's number
        // matches.
        std::lock_guard<std::mutex> hold(m_handleLock);
        m_hWriteHandle.reset();
        m_hReadHandle.reset();
        *opened = ++m_nOpenNumber;
    }
    if (!m_platform) {
        m_nOpenFailure = DeviceOpenFailure::NotOpened;
        return false;
    }
    std::string path;
    int32_t type;
    {
        // One lock for both, so that path and type come from the same scan.
        std::lock_guard<std::mutex> hold(g_DeviceLock);
        path = m_DevicePath;
        type = g_DeviceType.load();
    }

    HidOpenError error = HidOpenError::None;
    // The writer stays local until the checks below pass; a return before that drops it without
    // any WriteHid having seen it.
    std::shared_ptr<HidHandle> writer = m_platform->Open(path, HidAccess::Write, &error);
    if (!writer) {
        m_nOpenFailure = DeviceOpenFailure::NotOpened;
        return false;
    }
    // Device numbers are reused: the path may name another device than the
    // one the scan classified, and nothing may be written to that one.
    UsbDeviceIds ids;
    // An unknown type skips the check, but HidWriteLength gives 0 for it, so WriteHid sends
    // nothing.
    if (type != DEVICE_TYPE_UNKNOWN &&
        (!writer->ReadDeviceIds(&ids) || DeviceTypeOf(ids.vendorId, ids.productId) != type)) {
        TRACE("%s is no longer the device found there\n", path.c_str());
        m_nOpenFailure = DeviceOpenFailure::NotTheDevice;
        return false;
    }
    // Taken before the handle can be used for any write.
    switch (writer->HoldExclusive()) {
    case HidHold::Held:
        break;
    case HidHold::Busy:
        TRACE("%s is held by another program\n", path.c_str());
        m_nOpenFailure = DeviceOpenFailure::Busy;
        return false;
    case HidHold::Failed:
        m_nOpenFailure = DeviceOpenFailure::NotOpened;
        return false;
    }
    {
        // Handle and type change together, so no write uses the new handle with the old device's
        // report length.
        std::lock_guard<std::mutex> hold(m_handleLock);
        m_hWriteHandle = writer;
        m_nOpenType = type;
    }
    std::shared_ptr<HidHandle> reader = m_platform->Open(path, HidAccess::Read, &error);
    if (!reader) {
        m_nOpenFailure = DeviceOpenFailure::NotOpened;
        return false; // the write handle stays open
    }
    {
        std::lock_guard<std::mutex> hold(m_handleLock);
        m_hReadHandle = reader;
    }
    // Cleared on success alone: after a failed open, IsDeviceGone still tells what the last reads
    // and writes found.
    m_bDeviceGone = false;
    m_nOpenFailure = DeviceOpenFailure::None;
    // Each successful open starts from 200 ms again; a caller that wants another time-out must set
    // it after the open.
    SetReadTimeout(200);
    return true;
}

void CHid::SetReadTimeout(uint32_t timeoutMs) {
    m_nReadTimeout = timeoutMs;
}

bool CHid::WriteHid(const uint8_t* data, uint8_t len) {
    // Held through the write itself, since the handle reads straight from the shared
    // m_OutputReport. A slow write therefore holds back other writers, but not readers.
    std::lock_guard<std::mutex> hold(m_writeLock);
    int32_t type = DEVICE_TYPE_UNKNOWN;
    std::shared_ptr<HidHandle> handle = WriteHandle(&type);
    const std::size_t n = HidWriteLength(type);
    // Pads short data with zeros and keeps bytes of the previous report from going out again.
    std::memset(m_OutputReport, 0, sizeof m_OutputReport);
    m_OutputReport[0] = OUT_REPORT_ID;
    if (n > 0 && data != nullptr) {
        // One byte is taken by the report id. For type 2, n is 9, so of 20 bytes given the first 8
        // are sent and the rest are dropped without an error.
        const std::size_t take = len < n - 1 ? len : n - 1;
        std::memcpy(m_OutputReport + 1, data, take);
    }
    TRACE("write_len=%d\n", static_cast<int>(n));

    bool result = false;
    // An unknown device type has no report length: nothing is sent.
    if (handle && n > 0) {
        HidIoStatus status = handle->Write(m_OutputReport, n);
        // Any status but Ok returns false; only Gone also sets the flag, so the caller can tell a
        // lost device from a write that failed.
        result = status == HidIoStatus::Ok;
        if (status == HidIoStatus::Gone)
            m_bDeviceGone = true;
        TRACE("Result %x %x\n", result ? 1u : 0u, 0u);
    }
    TRACE_BYTES(m_OutputReport, n);
    return result;
}

uint32_t CHid::ReadHid(uint8_t* buffer, uint8_t len) {
    int32_t type = DEVICE_TYPE_UNKNOWN;
    std::shared_ptr<HidHandle> handle = ReadHandle(&type);
    const std::size_t n = HidReadLength(type);
    // A missing handle does not mark the device as gone, unlike the case below.
    if (!handle)
        return WAIT_ABANDONED;
    if (n == 0) {
        // No report can ever be read from this device: for a worker that is
        // the same as a device that has gone, not a reason to try again.
        m_bDeviceGone = true;
        return WAIT_FAILED;
    }

    // Larger than the longest read length, 64. Zeroed, so bytes that Read does not fill come out
    // as 0.
    uint8_t inbuffer[128] = {};
    std::size_t got = 0;
    HidIoStatus status = handle->Read(inbuffer, n, m_nReadTimeout.load(), &got);

    uint32_t result;
    switch (status) {
    case HidIoStatus::Ok: {
        result = WAIT_OBJECT_0;
        // The first byte is left out. With DEVICE_TYPE_BOOT and len 64, 63 bytes are copied and
        // buffer[63] keeps its old value; with type 0 it is 7 bytes. On any other status the
        // buffer is left untouched.
        const std::size_t copy = (n - 1) < len ? (n - 1) : len;
        std::memcpy(buffer, inbuffer + 1, copy);
        break;
    }
    case HidIoStatus::Timeout:
        result = WAIT_TIMEOUT;
        break;
    case HidIoStatus::Gone:
        // Not a report: the caller can tell with IsDeviceGone().
        m_bDeviceGone = true;
        result = WAIT_FAILED;
        break;
    default:
        result = WAIT_FAILED;
        break;
    }
    TRACE_BYTES(inbuffer, n);
    return result;
}
