// What CHid needs from the operating system: the present USB devices and HID
// interfaces, opening an interface for report I/O, and arrival/removal events.
// Implementations: hid/linux (hidraw + libudev) and sim (the virtual receiver).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct UsbDeviceIds {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// One present HID interface: the path to open it by and the ids of its device.
struct HidInterface {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

enum class HidAccess { Read, Write, ReadWrite };

enum class HidOpenError {
    None,
    NotFound,
    PermissionDenied, // present, but this user may not open it
    Other,
};

// What HoldExclusive found.
enum class HidHold {
    Held,   // this process holds the device now
    Busy,   // another program of ours holds it (an update or a query runs there)
    Failed, // the hold could not be taken for another reason
};

enum class HidIoStatus {
    Ok,
    Timeout, // no report within the time-out
    Gone,    // the device went away (unplugged); no later call will succeed
    Error,   // anything else: the report was refused
};

// An open interface. Destroying it closes it. One thread at a time per handle.
class HidHandle {
public:
    virtual ~HidHandle() = default;

    // Sends exactly n bytes as one output report, report id byte first.
    virtual HidIoStatus Write(const uint8_t* data, std::size_t n) = 0;

    // Waits up to timeoutMs for one input report and copies at most n of its
    // bytes (report id byte first) to data. *got receives the count copied.
    virtual HidIoStatus Read(uint8_t* data, std::size_t n, uint32_t timeoutMs,
                             std::size_t* got) = 0;

    // The vendor and product id of the device this handle is open on, asked
    // of the open handle itself: a path from an earlier listing may name
    // another device by now (hidraw numbers are reused). False when the
    // handle cannot tell.
    virtual bool ReadDeviceIds(UsbDeviceIds* ids) = 0;

    // Holds the device against every other program of ours until this handle
    // closes. Handles of one process share the hold, so reopening the device
    // never finds it busy because of a handle of its own; the hold ends with
    // the last handle that took it.
    virtual HidHold HoldExclusive() = 0;
};

// Receives arrival and removal of HID interfaces.
class HidEventSink {
public:
    virtual void OnHidArrival(const std::string& path) = 0;
    virtual void OnHidRemoval(const std::string& path) = 0;

protected:
    ~HidEventSink() = default;
};

class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    virtual std::vector<UsbDeviceIds> ListUsbDevices() = 0;

    // Present HID interfaces in a stable order.
    virtual std::vector<HidInterface> ListHidInterfaces() = 0;

    // Opens an interface path; on failure returns null and says why.
    virtual std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                            HidOpenError* error) = 0;

    // Sends arrival and removal of HID interfaces to sink from now on; true
    // when the registration holds. One sink at a time; null unregisters.
    //
    // When NotificationFd() is not -1, events wait until the owner's own thread
    // sees the descriptor readable and calls DispatchNotifications(), which
    // takes every event that waits and calls the sink once for all of them,
    // on that thread: OnHidArrival (with the last arrival's path) when one
    // arrived or events were lost, else OnHidRemoval. Otherwise the platform
    // calls the sink for each event on the thread where it happened.
    virtual bool RegisterNotification(HidEventSink* sink) = 0;
    virtual int NotificationFd() const { return -1; }
    virtual void DispatchNotifications() {}
};

// The platform that CHid objects built without one use. The program sets it
// once at start (Linux or the virtual receiver); null until then.
std::shared_ptr<HidPlatform> GetDefaultHidPlatform();
void SetDefaultHidPlatform(std::shared_ptr<HidPlatform> platform);
