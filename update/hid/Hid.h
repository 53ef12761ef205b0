// CHid: the transport between update and the receiver. Finds and classifies
// the device (HidDiscovery.cpp), opens it by path and moves 64-byte reports.
//
// Locking:
//  - g_DeviceLock guards m_DevicePath and the pairing of m_DevicePath with
//    g_DeviceType. A scan classifies into locals and publishes path and type
//    once, at the end of its walk, under the lock; it never holds the lock
//    while it lists devices or shows a prompt. OpenDevicePath holds it while
//    it reads the pair.
//  - The report lengths of WriteHid and ReadHid are those of the device the
//    handles were opened on (the type read with the path), not whatever a
//    later scan matched: a scan during a transfer, finding another device
//    first or none at all, must not change the length of the next report.
//  - m_handleLock guards the two handle pointers and that type. Reads and
//    writes take a reference to the handle under it and do their I/O without
//    it, so OpenDevicePath on one thread never pulls a handle from under
//    another's read; the old handle closes when its last user lets go. No
//    scan touches them.
//  - The output report buffer admits one writer at a time (m_writeLock).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hid/HidPlatform.h"

constexpr int32_t DEVICE_TYPE_BOOT = 0x1000;
constexpr int32_t DEVICE_TYPE_UNKNOWN = 0x1001;

constexpr uint8_t OUT_REPORT_ID = 0x81;
constexpr std::size_t HID_REPORT_SIZE = 64;

// ReadHid results.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_ABANDONED = 0x80; // the read handle is not open
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;

#ifndef VELMOR_BOOT_VID
#define VELMOR_BOOT_VID 0x1209
#endif
constexpr uint16_t BOOT_VID = VELMOR_BOOT_VID; // a build setting: the maker's vendor id
constexpr uint16_t BOOT_PID = 0x320C;
constexpr uint16_t LATEST_PID = 0x5001;

// Type of the device matched last; decides the report lengths.
extern std::atomic<int32_t> g_DeviceType;
extern std::mutex g_DeviceLock;

// The latest-firmware check: a LATEST_PID receiver seen by the current scan,
// and the user told about the one present now.
extern std::atomic<int32_t> g_bLatestPresent;
extern std::atomic<int32_t> g_bLatestPrompted;

// Bytes sent (report id included) and bytes requested for a device type.
std::size_t HidWriteLength(int32_t deviceType);
std::size_t HidReadLength(int32_t deviceType);

// The buttons a prompt offers, and how it was ended: Escape and closing the
// prompt answer Cancel.
enum PromptButtons : uint32_t {
    PROMPT_OK = 0,
    PROMPT_OK_CANCEL = 1,
    PROMPT_LATEST_FIRMWARE = 0x40000, // the latest-firmware note: OK alone
};
enum class PromptAnswer : int { Ok = 1, Cancel = 2 };

// The window that owns a CHid: receives device events and shows the prompts
// of the scan (the latest-firmware note, the missing-permission hint).
class CHidOwner : public HidEventSink {
public:
    virtual PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttons) = 0;
    virtual std::wstring LoadLangString(int n) = 0;

protected:
    ~CHidOwner() = default;
};

// Why the last OpenDevicePath failed.
enum class DeviceOpenFailure {
    None,
    NotOpened,    // the path could not be opened (gone, no permission, ...)
    NotTheDevice, // the path now names another device than the scan found there
    Busy,         // another program of ours holds the device
};

class CHid {
public:
    CHid(); // uses GetDefaultHidPlatform()
    explicit CHid(std::shared_ptr<HidPlatform> platform);
    virtual ~CHid();

    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // Discovery (HidDiscovery.cpp).
    bool DetectDevice();
    bool OpenHidDevice(std::unique_ptr<HidHandle>& handle);
    static bool ClassifyDevice(uint16_t vendorId, uint16_t productId);
    // The type of a vendor and product id, DEVICE_TYPE_UNKNOWN for any other
    // pair; changes nothing.
    static int32_t DeviceTypeOf(uint16_t vendorId, uint16_t productId);
    bool RegisterHidNotification();

    // Report I/O.
    // Opens the path of the last scan, but only when the opened handle still
    // belongs to a device of the type the scan found there, and holds the
    // device against our other programs (HidHandle::HoldExclusive) before
    // anything can be written; on false nothing is left open for writing
    // and LastOpenFailure() says why.
    bool OpenDevicePath();
    // The same; *opened receives a number for this open, for
    // CloseDeviceOpenedAs.
    bool OpenDevicePath(uint64_t* opened);
    DeviceOpenFailure LastOpenFailure() const { return m_nOpenFailure.load(); }
    // Closes both handles, and so ends the hold, when the handles are still
    // those of the open numbered opened; a later open is left alone. Called
    // when the work the device was opened for is over, so that an idle
    // window does not keep other programs from the receiver.
    void CloseDeviceOpenedAs(uint64_t opened);
    // True while both handles of the open numbered opened are open.
    bool IsOpenAs(uint64_t opened) const;
    // The type read with the path the handles were opened on.
    int32_t OpenDeviceType() const;
    // Closes both handles (the next OpenDevicePath opens again).
    void CloseDevice();
    void SetReadTimeout(uint32_t timeoutMs);
    uint32_t GetReadTimeout() const { return m_nReadTimeout.load(); }
    bool WriteHid(const uint8_t* data, uint8_t len);
    uint32_t ReadHid(uint8_t* buffer, uint8_t len);

    // True once a read or write found the device gone, or a read found that
    // no report can be read from the open device (its type has no report
    // length); cleared by a successful OpenDevicePath. Workers end on it
    // instead of spinning.
    bool IsDeviceGone() const { return m_bDeviceGone.load(); }

    std::string GetDevicePath() const;
    void SetDevicePath(const std::string& path); // under g_DeviceLock
    HidPlatform& Platform() const { return *m_platform; }
    // True while a handle of either kind is open (tests).
    bool HandlesOpen() const;

    CHidOwner* m_hOwnerWnd = nullptr;
    std::atomic<int32_t> m_bDeviceDetected{0};
    std::string m_DevicePath; // guarded by g_DeviceLock
    std::atomic<uint32_t> m_nReadTimeout{0};
    int32_t m_bNotifyRegistered = 0;
    bool m_hDevNotify = false;

private:
    std::shared_ptr<HidHandle> WriteHandle(int32_t* deviceType) const;
    std::shared_ptr<HidHandle> ReadHandle(int32_t* deviceType) const;

    std::shared_ptr<HidPlatform> m_platform;

    mutable std::mutex m_handleLock;
    std::shared_ptr<HidHandle> m_hWriteHandle; // guarded by m_handleLock
    std::shared_ptr<HidHandle> m_hReadHandle;  // guarded by m_handleLock
    int32_t m_nOpenType = DEVICE_TYPE_UNKNOWN; // guarded by m_handleLock
    uint64_t m_nOpenNumber = 0;                // guarded by m_handleLock; grows with each open

    std::mutex m_writeLock; // the output report buffer
    uint8_t m_OutputReport[HID_REPORT_SIZE] = {};

    std::atomic<bool> m_bDeviceGone{false};
    std::atomic<DeviceOpenFailure> m_nOpenFailure{DeviceOpenFailure::None};

    // Discovery state (HidDiscovery.cpp).
    std::mutex m_scanLock; // one scan at a time; never held during a prompt
    // The user has been told that the receiver present now may not be
    // opened; cleared by a scan that finds no such receiver.
    std::atomic<int32_t> m_bPermissionHinted{0};

    // OpenHidDevice's walk; *receiverDenied tells whether an interface with
    // the receiver's ids was passed over for lack of permission. Publishes
    // its result once, at the end.
    bool WalkHidInterfaces(std::unique_ptr<HidHandle>& handle, bool* receiverDenied);
};
