// One open HID interface on Windows: overlapped WriteFile and ReadFile, each
// waited for with a time-out on its own event. A wait that times out cancels
// the I/O (CancelIo) and waits for the cancelled request to finish before its
// buffer and record go out of use.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "hid/HidPlatform.h"

class WinHidHandle final : public HidHandle {
public:
    // Opens path (shared read/write, overlapped); null with *error set on failure.
    static std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                           HidOpenError* error);
    ~WinHidHandle() override;

    WinHidHandle(const WinHidHandle&) = delete;
    WinHidHandle& operator=(const WinHidHandle&) = delete;

    HidIoStatus Write(const uint8_t* data, std::size_t n) override;
    HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs, std::size_t* got) override;
    // HidD_GetAttributes on the open handle.
    bool ReadDeviceIds(UsbDeviceIds* ids) override;
    // A named lock per interface path (DeviceLockName), taken by every
    // program of ours before it writes.
    HidHold HoldExclusive() override;

    // Whether a finished report write of `length` bytes (report id
    // included) went out whole: the system counts the report's length; Wine's
    // HID bus counts it without the id byte. Anything less did not.
    static bool WriteCountIsWhole(DWORD transferred, std::size_t length);
    // The name of the lock for an interface path: the same for every spelling
    // that Windows takes for the same path (case), and a valid object name.
    static std::wstring DeviceLockName(const std::string& path);

    // How long a write may wait for the device to take the report.
    static constexpr DWORD kWriteTimeoutMs = 1000;

    // What a failed I/O call's error says about the device (public for tests).
    static HidIoStatus StatusForError(DWORD error);
    static HidOpenError OpenErrorFor(DWORD error);

private:
    WinHidHandle(HANDLE file, HANDLE readEvent, HANDLE writeEvent, std::size_t inputLength,
                 std::size_t outputLength, std::string path);

    // Starts nothing; finishes an overlapped request begun on m_file.
    enum class Wait { Done, TimedOut, Failed };
    Wait WaitFor(OVERLAPPED& ov, DWORD timeoutMs, DWORD* transferred, DWORD* error);

    HANDLE m_file;
    HANDLE m_readEvent;
    HANDLE m_writeEvent;
    std::size_t m_inputLength;  // the device's input report length, id included (0: unknown)
    std::size_t m_outputLength; // the device's output report length, id included (0: unknown)
    std::vector<uint8_t> m_inBuffer;
    std::vector<uint8_t> m_outBuffer;
    std::string m_path;
    std::shared_ptr<class SharedDeviceHold> m_hold;
};
