#include "engine/ReadingLoop.h"

#include <atomic>

#include "common/Trace.h"
#include "engine/Packets.h"
#include "engine/Session.h"
#include "engine/SessionResult.h"
#include "engine/SessionWindow.h"

namespace {

// A read that fails outright (no report, no time-out) this many times in a
// row means that no report can be read at all.
constexpr int kFailedReadsAsGone = 10;

} // namespace

bool RunReadingLoop(const std::function<bool()>& stop) {
    CSessionWindow* dlg = g_pUpdateDlg;
    // Reads that fail at once, without waiting, in a row. Where no report
    // can be read at all the loop would otherwise turn at full speed; that
    // ends it like a device that has gone.
    int failedReads = 0;
    while (!stop()) {
        const uint32_t result = dlg->m_Hid.ReadHid(usb_recv_packet, sizeof usb_recv_packet);
        if (result == WAIT_OBJECT_0) {
            CountReportReceived();
            failedReads = 0;
            TRACE(" %d Bytes received from sender\n", usb_recv_packet[0]);
            OnRecvPacket(usb_recv_packet + 1);
            continue;
        }
        failedReads = result == WAIT_FAILED ? failedReads + 1 : 0;
        if (dlg->m_Hid.IsDeviceGone() || result == WAIT_ABANDONED ||
            failedReads >= kFailedReadsAsGone) {
            TRACE("device gone\n");
            return false;
        }
        TRACE("recv() failed with error code 0x%x\n", result);
        SendShortFrame(SessionLink(), RECV_FAIL, 0);
        if (dlg->m_Hid.IsDeviceGone()) {
            TRACE("device gone\n");
            return false;
        }
    }
    return true;
}
