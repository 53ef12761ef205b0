// A USB HID device played by the test behind a pty: the program under test
// opens /dev/hidrawN, which the testbed links to the pty's slave; this object
// holds the master. A thread cuts the bytes the program writes back into
// 64-byte output reports, hands each to the responder and writes the input
// reports it returns (report id first, 64 bytes) back to the program.
//
// Unlike a hidraw node, whose every open starts with an empty queue, all
// opens of the pty share one: input reports the program left unread are
// still there after it closes and opens the device again.
//
// Any device model plugs in with one line, e.g.
//   PtyDevice dev(bed, BOOT_VID, BOOT_PID,
//                 [&](const uint8_t* r, std::size_t n) { return model.OnReport(r, n); });
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Testbed.h"

using HidReport = std::array<uint8_t, 64>;
using ReportResponder = std::function<std::vector<HidReport>(const uint8_t* report, std::size_t n)>;

class PtyDevice {
public:
    // Plugs the device in. Without a responder nothing reads the pty: the
    // device stays silent and the program's reads time out.
    PtyDevice(Testbed& bed, uint16_t vendorId, uint16_t productId, ReportResponder responder = {});
    ~PtyDevice();

    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Plugs in again under the same node name, with a fresh pty.
    void Plug();
    // Removes the device from the testbed and closes the master, so that
    // the program sees a hang-up as with a real unplug.
    void Unplug();
    bool Plugged() const { return m_master >= 0; }

    const std::string& Path() const { return m_device.node; }    // "/dev/hidrawN"
    const std::string& SlavePath() const { return m_slavePath; } // "/dev/pts/M"
    // Output reports received so far, in order.
    std::vector<HidReport> Received() const;
    // Waits up to timeoutMs until at least count reports have been received
    // (the last report of a session may still be on its way when the program
    // is done with it).
    bool WaitForReceived(std::size_t count, int timeoutMs) const;

private:
    void Serve(int master, int stopFd);

    Testbed& m_bed;
    uint16_t m_vendorId;
    uint16_t m_productId;
    unsigned m_index;
    ReportResponder m_responder;

    int m_master = -1;
    int m_stopFd = -1;
    std::string m_slavePath;
    MockHidDevice m_device;
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_receivedMore;
    std::vector<HidReport> m_received; // guarded by m_lock
};
