// The virtual receiver behind the HID platform interface.
//
// Devices: the receiver in update mode at kBootPath (BOOT_VID/BOOT_PID),
// present from the start unless told otherwise, and any further plain
// devices (AddDevice, e.g. a LATEST_PID receiver) that take writes and never
// answer. Interfaces are listed by path, as hidraw nodes are by number: a
// device at "virtual:-1" comes before the receiver.
//
// Each open handle with read access gets its own copy of every input report
// answered after it was opened (as hidraw delivers them). A read blocks until
// an answer is due (the receiver's latency, on a steady clock) or the
// time-out passes, and returns Gone at once when the device is unplugged;
// handles stay gone after a re-plug, as on real hardware.
//
// After a completed session the receiver restarts (unless the knob
// stayInUpdateMode keeps it): removal, then the same path comes back with
// BOOT_VID/LATEST_PID and answers nothing; both events on the writing thread.
//
// One write to the receiver can be refused as the system refuses it (see
// RefuseWrite): the caller is told the report did not go out whole.
//
// Plug and Unplug call the registered sink on the calling thread (an unplug
// from the knob on the writing thread); NotificationFd() stays -1.
// Thread-safe: any number of threads may read, write, plug and look.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hid/HidPlatform.h"
#include "sim/VirtualReceiver.h"

namespace sim {

// How a refused write fails, as the systems' write paths fail.
enum class WriteRefusal {
    Error,   // refused outright: nothing reaches the receiver
    Timeout, // not confirmed within the write time-out; the report reaches the receiver late
    Short,   // only the first half of the report reaches the receiver
};

class VirtualHidPlatform : public HidPlatform {
public:
    static constexpr const char* kBootPath = "virtual:0";

    explicit VirtualHidPlatform(ReceiverKnobs knobs = {}, bool receiverPlugged = true);
    ~VirtualHidPlatform() override;

    // A further device that never answers (present at once when plugged).
    void AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                   bool plugged = true);

    // Arrival and removal with events; false when already in that state or unknown.
    bool Plug(const std::string& path = kBootPath);
    bool Unplug(const std::string& path = kBootPath);
    bool IsPlugged(const std::string& path = kBootPath) const;

    // Another program holds the receiver: HoldExclusive on its handles
    // answers Busy until this is cleared.
    void SetHeldElsewhere(bool held);

    // Refuses the next Open calls with this error (NotFound, PermissionDenied, ...);
    // None opens normally again.
    void SetOpenError(HidOpenError error);

    // Refuses the message-th output report to the receiver, counted as the
    // receiver's knobs count messages (RECV_FAIL frames left out, from 1)
    // over the platform's whole life, refused ones included. 0 turns it off.
    // A time-out returns after delay, as a write waits for its time-out.
    void RefuseWrite(int message, WriteRefusal how,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(20));
    // Messages written to the receiver so far, refused ones included.
    int MessagesWritten() const;

    // A copy of the receiver as it stands (flash, violations, counters).
    VirtualReceiver ReceiverSnapshot() const;
    void SetKnobs(const ReceiverKnobs& knobs);
    // Open handles of any device (tests of handle lifetimes).
    std::size_t OpenHandleCount() const;

    // HidPlatform
    std::vector<UsbDeviceIds> ListUsbDevices() override;
    std::vector<HidInterface> ListHidInterfaces() override;
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override;
    bool RegisterNotification(HidEventSink* sink) override;

    struct State; // shared with the open handles, which may outlive the platform

private:
    std::shared_ptr<State> m_state;
};

} // namespace sim
