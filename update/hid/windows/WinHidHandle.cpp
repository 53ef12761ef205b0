#include "hid/windows/WinHidHandle.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <hidsdi.h>
}

#include "common/Trace.h"
#include "hid/SharedDeviceHold.h"
#include "hid/windows/WinHidText.h"

namespace {

// Not in every SDK's headers.
constexpr DWORD kErrorNoSuchDevice = 433;

// The report lengths the device declares; 0 when it cannot say.
void ReportLengths(HANDLE file, std::size_t* input, std::size_t* output) {
    *input = 0;
    *output = 0;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!HidD_GetPreparsedData(file, &preparsed))
        return;
    HIDP_CAPS caps{};
    if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        *input = caps.InputReportByteLength;
        *output = caps.OutputReportByteLength;
    }
    HidD_FreePreparsedData(preparsed);
}

} // namespace

HidOpenError WinHidHandle::OpenErrorFor(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return HidOpenError::PermissionDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case kErrorNoSuchDevice:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED:
        return HidOpenError::NotFound;
    default:
        return HidOpenError::Other;
    }
}

HidIoStatus WinHidHandle::StatusForError(DWORD error) {
    switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    case kErrorNoSuchDevice:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    // A pending request is cancelled when its device goes away; this
    // handle's own cancels are told apart by the caller.
    case ERROR_OPERATION_ABORTED:
    // An open handle on a device being removed ("delete pending"): access was
    // granted at open, so this is not a matter of permission.
    case ERROR_ACCESS_DENIED:
        return HidIoStatus::Gone;
    default:
        return HidIoStatus::Error;
    }
}

std::unique_ptr<HidHandle> WinHidHandle::Open(const std::string& path, HidAccess access,
                                              HidOpenError* error) {
    DWORD rights = GENERIC_READ | GENERIC_WRITE;
    if (access == HidAccess::Read)
        rights = GENERIC_READ;
    else if (access == HidAccess::Write)
        rights = GENERIC_WRITE;
    const std::wstring wide = PathFromUtf8(path);
    HANDLE file = CreateFileW(wide.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        TRACE("CreateFile %s: error %lu\n", path.c_str(), static_cast<unsigned long>(err));
        if (error)
            *error = OpenErrorFor(err);
        return nullptr;
    }
    // Manual reset: a request resets its event when it starts.
    HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (readEvent == nullptr || writeEvent == nullptr) {
        if (readEvent)
            CloseHandle(readEvent);
        if (writeEvent)
            CloseHandle(writeEvent);
        CloseHandle(file);
        if (error)
            *error = HidOpenError::Other;
        return nullptr;
    }
    std::size_t input = 0;
    std::size_t output = 0;
    ReportLengths(file, &input, &output);
    if (error)
        *error = HidOpenError::None;
    return std::unique_ptr<HidHandle>(
        new WinHidHandle(file, readEvent, writeEvent, input, output, path));
}

WinHidHandle::WinHidHandle(HANDLE file, HANDLE readEvent, HANDLE writeEvent,
                           std::size_t inputLength, std::size_t outputLength, std::string path)
    : m_file(file), m_readEvent(readEvent), m_writeEvent(writeEvent), m_inputLength(inputLength),
      m_outputLength(outputLength), m_path(std::move(path)) {}

WinHidHandle::~WinHidHandle() {
    CloseHandle(m_file);
    CloseHandle(m_readEvent);
    CloseHandle(m_writeEvent);
}

WinHidHandle::Wait WinHidHandle::WaitFor(OVERLAPPED& ov, DWORD timeoutMs, DWORD* transferred,
                                         DWORD* error) {
    *transferred = 0;
    *error = ERROR_SUCCESS;
    const DWORD waited = WaitForSingleObject(ov.hEvent, timeoutMs);
    if (waited == WAIT_OBJECT_0) {
        if (GetOverlappedResult(m_file, &ov, transferred, FALSE))
            return Wait::Done;
        *error = GetLastError();
        return Wait::Failed;
    }
    // Time-out or a failed wait: cancel, then wait until the request has
    // really ended, since the system writes into ov and the buffer until then.
    const DWORD waitError = waited == WAIT_TIMEOUT ? ERROR_SUCCESS : GetLastError();
    CancelIo(m_file);
    if (GetOverlappedResult(m_file, &ov, transferred, TRUE))
        return Wait::Done; // it completed while being cancelled
    const DWORD ioError = GetLastError();
    if (waited == WAIT_TIMEOUT && ioError == ERROR_OPERATION_ABORTED)
        return Wait::TimedOut;
    *error = waited == WAIT_TIMEOUT ? ioError : waitError;
    return Wait::Failed;
}

HidIoStatus WinHidHandle::Write(const uint8_t* data, std::size_t n) {
    if (data == nullptr || n == 0)
        return HidIoStatus::Error;
    // The class driver takes exactly one report of the declared length.
    std::size_t length = n;
    if (m_outputLength > 0) {
        if (n > m_outputLength) {
            TRACE("write: %u bytes, the report holds %u\n", static_cast<unsigned>(n),
                  static_cast<unsigned>(m_outputLength));
            return HidIoStatus::Error;
        }
        length = m_outputLength;
    }
    m_outBuffer.assign(length, 0);
    std::memcpy(m_outBuffer.data(), data, n);

    OVERLAPPED ov{};
    ov.hEvent = m_writeEvent;
    ResetEvent(m_writeEvent);
    if (!WriteFile(m_file, m_outBuffer.data(), static_cast<DWORD>(length), nullptr, &ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) {
            TRACE("WriteFile: error %lu\n", static_cast<unsigned long>(err));
            return StatusForError(err);
        }
    }
    DWORD transferred = 0;
    DWORD err = ERROR_SUCCESS;
    switch (WaitFor(ov, kWriteTimeoutMs, &transferred, &err)) {
    case Wait::Done:
        if (WriteCountIsWhole(transferred, length))
            return HidIoStatus::Ok;
        TRACE("write: %lu of %u bytes taken\n", static_cast<unsigned long>(transferred),
              static_cast<unsigned>(length));
        return HidIoStatus::Error;
    case Wait::TimedOut:
        TRACE("write: not taken within %lu ms\n", static_cast<unsigned long>(kWriteTimeoutMs));
        // The caller's trace of the refused write names the reason.
        SetLastError(ERROR_TIMEOUT);
        return HidIoStatus::Error;
    case Wait::Failed:
        break;
    }
    TRACE("write: error %lu\n", static_cast<unsigned long>(err));
    SetLastError(err); // the cancel and wait calls since may have replaced it
    return StatusForError(err);
}

HidIoStatus WinHidHandle::Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) {
    if (got)
        *got = 0;
    if (data == nullptr || n == 0)
        return HidIoStatus::Error;
    // A buffer shorter than the device's report makes the read fail.
    const std::size_t length = std::max(n, m_inputLength);
    m_inBuffer.assign(length, 0);

    OVERLAPPED ov{};
    ov.hEvent = m_readEvent;
    ResetEvent(m_readEvent);
    if (!ReadFile(m_file, m_inBuffer.data(), static_cast<DWORD>(length), nullptr, &ov)) {
        const DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) {
            TRACE("ReadFile: error %lu\n", static_cast<unsigned long>(err));
            return StatusForError(err);
        }
    }
    DWORD transferred = 0;
    DWORD err = ERROR_SUCCESS;
    switch (WaitFor(ov, timeoutMs, &transferred, &err)) {
    case Wait::Done: {
        if (transferred == 0)
            return HidIoStatus::Gone; // end of file: the device has no reports left to give
        const std::size_t copied = std::min<std::size_t>(transferred, n);
        std::memcpy(data, m_inBuffer.data(), copied);
        if (got)
            *got = copied;
        return HidIoStatus::Ok;
    }
    case Wait::TimedOut:
        return HidIoStatus::Timeout;
    case Wait::Failed:
        break;
    }
    TRACE("read: error %lu\n", static_cast<unsigned long>(err));
    return StatusForError(err);
}

bool WinHidHandle::WriteCountIsWhole(DWORD transferred, std::size_t length) {
    return length > 0 && (transferred == length || transferred + 1 == length);
}

bool WinHidHandle::ReadDeviceIds(UsbDeviceIds* ids) {
    HIDD_ATTRIBUTES attrib{};
    attrib.Size = sizeof attrib;
    if (!HidD_GetAttributes(m_file, &attrib))
        return false;
    ids->vendorId = attrib.VendorID;
    ids->productId = attrib.ProductID;
    return true;
}

std::wstring WinHidHandle::DeviceLockName(const std::string& path) {
    // Object names may not hold a backslash and are limited in length: the
    // path goes in as a hash of its lower-case form (FNV-1a, 64 bits).
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : path) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"velmor-update-receiver-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

HidHold WinHidHandle::HoldExclusive() {
    if (m_hold)
        return HidHold::Held;
    const std::wstring name = DeviceLockName(m_path);
    HidHold status = HidHold::Failed;
    m_hold = SharedDeviceHold::Acquire(
        "win:" + PathToUtf8(name.c_str()),
        [&name](std::function<void()>* release) {
            // A semaphore of one, not a mutex: a mutex belongs to the thread
            // that took it, and the hold is taken on one thread (the window's)
            // and given up on another (a worker's). One session for the whole
            // machine: the Global namespace, or the session's own where that
            // is not allowed.
            HANDLE lock = CreateSemaphoreW(nullptr, 1, 1, (L"Global\\" + name).c_str());
            if (lock == nullptr)
                lock = CreateSemaphoreW(nullptr, 1, 1, (L"Local\\" + name).c_str());
            if (lock == nullptr) {
                TRACE("CreateSemaphore: error %lu\n", static_cast<unsigned long>(GetLastError()));
                return HidHold::Failed;
            }
            if (WaitForSingleObject(lock, 0) != WAIT_OBJECT_0) {
                CloseHandle(lock);
                return HidHold::Busy;
            }
            *release = [lock] {
                ReleaseSemaphore(lock, 1, nullptr);
                CloseHandle(lock);
            };
            return HidHold::Held;
        },
        &status);
    return status;
}
