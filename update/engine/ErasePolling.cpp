#include "engine/ErasePolling.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "common/Trace.h"
#include "engine/Packets.h"
#include "engine/SessionResult.h"
#include "engine/SessionWindow.h"
#include "engine/TransferLedger.h"

namespace {

std::atomic<uint32_t> g_eraseWaitMs{1000};

uint16_t ReadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Waits, but gives up early when the window is closing.
void EraseWait() {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_eraseWaitMs.load());
    while (std::chrono::steady_clock::now() < end && !g_pUpdateDlg->IsClosing())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

void SetEraseWaitForTesting(uint32_t milliseconds) {
    g_eraseWaitMs = milliseconds;
}

EraseOutcome EraseBootRange(uint16_t cmd, uint32_t address, uint32_t length) {
    CSessionWindow* dlg = g_pUpdateDlg;
    // The boot loader erases in whole 32 KiB units: it is given the length
    // rounded up to one, so that the unit holding the section's last byte is
    // erased too.
    const uint32_t rounded = (length + 0x7FFF) & ~uint32_t{0x7FFF};
    // A packet that did not go out whole may have reached the receiver cut
    // short; nothing is built on top of it.
    if (!Generate_BootCmdPacket(SessionLink(), nullptr, 0, address, rounded, cmd, 0))
        return EraseOutcome::Interrupted;
    EraseWait();

    // Ten reads, each followed by another erase packet and a second's wait,
    // that bring neither "done" nor "busy": about eleven seconds in all, and
    // the receiver has not erased. A busy answer says the erase is under
    // way, so it starts the count again.
    uint16_t count = 0;
    do {
        const uint32_t result = dlg->m_Hid.ReadHid(usb_recv_packet, sizeof usb_recv_packet);
        if (dlg->m_Hid.IsDeviceGone() || dlg->IsClosing())
            return EraseOutcome::Interrupted;
        if (SessionStalled()) {
            TRACE("erase stalled\n");
            return EraseOutcome::Stalled;
        }
        // An answer counts only as a firmware frame: status and the boot
        // command answered, both big-endian, at frame bytes 5 and 7.
        if (result == WAIT_OBJECT_0)
            CountReportReceived();
        if (result == WAIT_OBJECT_0 && usb_recv_packet[1] == 0x00 &&
            usb_recv_packet[2] == FIRMWARE_FRAME) {
            const uint16_t status = ReadBE16(usb_recv_packet + 6);
            const uint16_t echoed = ReadBE16(usb_recv_packet + 8);
            if (status == BOOT_STATUS_DONE && echoed == cmd) {
                TRACE("count=%d\n", count);
                return EraseOutcome::Erased;
            }
            if (status == BOOT_STATUS_ERROR)
                TRACE("Erase Flash Error\n");
            if (status == BOOT_STATUS_BUSY && echoed == cmd) {
                count = 0;
                TRACE("BOOT is busy!\n");
            }
        }
        if (!Generate_BootCmdPacket(SessionLink(), nullptr, 0, address, rounded, cmd, 0))
            return EraseOutcome::Interrupted;
        EraseWait();
        ++count;
        TRACE("count=%d\n", count);
    } while (count < 10);
    TRACE("count=%d\n", count);
    return EraseOutcome::NotConfirmed;
}

bool BootEraseFlash(uint16_t cmd, uint32_t address, uint32_t length) {
    return EraseBootRange(cmd, address, length) == EraseOutcome::Erased;
}
