#include "engine/SessionThreads.h"

#include <cerrno>
#include <cstring>

#include "common/Trace.h"
#include "engine/Packets.h"
#include "engine/ReadingLoop.h"
#include "engine/Session.h"
#include "engine/SessionWindow.h"
#include "engine/TransferLedger.h"

namespace {

// Numbers the update sessions. A session's loop also ends once a newer
// session has begun: Update is usable again as soon as a session is over
// (ReportUpdateFailure enables it before its thread has left the loop), and
// the new session clears g_bUpdateOver, so that flag alone cannot tell the
// old loop to stop.
std::atomic<uint32_t> g_nUpdateSession{0};

bool Superseded(const WorkerThread& self) {
    return g_nUpdateSession.load() != self.session;
}

// The work of one worker, once the one before it is out of the way.
void RunWorker(WorkerThread& self) {
    if (!self.stop && !g_pUpdateDlg->IsClosing()) {
        // A version query that began before Update was pressed may have
        // reopened the device, and closed it at its end: the session opens
        // it again for itself (checked and held anew). Should that fail, its
        // first report does not go out and the session fails.
        CHid& hid = g_pUpdateDlg->m_Hid;
        if (self.kind == WorkerKind::Update && self.deviceOpen != 0 &&
            !hid.IsOpenAs(self.deviceOpen))
            hid.OpenDevicePath(&self.deviceOpen);
        if (self.kind == WorkerKind::Update)
            Usb_UpdateThread(self);
        else
            Usb_VersionThread(self);
    }
    // The hold on the receiver lasts as long as the work: an idle window
    // must not keep other programs from it. An open made since for newer
    // work stays.
    if (self.deviceOpen != 0)
        g_pUpdateDlg->m_Hid.CloseDeviceOpenedAs(self.deviceOpen);
}

} // namespace

int Usb_UpdateThread(WorkerThread& self) {
    CSessionWindow* dlg = g_pUpdateDlg;
    // Nothing of a session before carries over: a stray request now meets
    // no transfer, and the stall watch starts from here.
    BeginSessionState();
    const int sent = SendShortFrame(SessionLink(), UPDATE_REQUEST, 0);
    if (!sent) {
        TRACE("send() failed with error code %ld\n", trace::LastErrorCode());
        SetSessionResult(SessionOutcome::Failed, InterruptedSessionFailure());
        g_bUpdateOver = 1;
        if (!dlg->IsClosing())
            dlg->RefreshDeviceState();
        dlg->OnSessionEnded(GetSessionResult());
        return 0;
    }
    TRACE("send() is OK!\n");
    TRACE("Bytes Sent: %d\n", sent);

    bool stalled = false;
    const bool present = RunReadingLoop([dlg, &self, &stalled] {
        if (g_bUpdateOver || Superseded(self) || dlg->IsClosing())
            return true;
        stalled = SessionStalled();
        return stalled;
    });
    if (Superseded(self)) {
        // This session was over; the next one, waiting for this thread,
        // has the device and shows its own state when it ends. Its end is
        // still told, with the result put aside when it was overtaken.
        dlg->OnSessionEnded(SupersededSessionResult());
        TRACE("Exit Usb_UpdateThread\n");
        return 1;
    }
    if (!present) {
        // Unplugged: a transfer that had begun has failed; before that the
        // session just ends.
        if (g_bTransferring)
            ReportUpdateFailure(SessionFailure::DeviceGone);
        else
            StopUpdate();
        SetSessionResult(SessionOutcome::Failed, SessionFailure::DeviceGone);
    } else if (dlg->IsClosing()) {
        StopUpdate();
    } else if (stalled) {
        // Silence, or a receiver that keeps asking without getting on: a
        // transfer that had begun has failed; before that the session ends.
        TRACE("no progress for %u ms: the session ends\n", StallBound());
        if (g_bTransferring)
            ReportUpdateFailure(SessionFailure::Stalled);
        else
            StopUpdate();
        SetSessionResult(SessionOutcome::Failed, SessionFailure::Stalled);
    }
    // Whatever ended the loop without a result of its own stopped the session.
    SetSessionResult(SessionOutcome::Failed, SessionFailure::Stopped);
    if (!dlg->IsClosing())
        dlg->RefreshDeviceState();
    dlg->OnSessionEnded(GetSessionResult());
    TRACE("Exit Usb_UpdateThread\n");
    return 1;
}

int Usb_VersionThread(WorkerThread& self) {
    CSessionWindow* dlg = g_pUpdateDlg;
    cur_devVersion = VERSION_UNKNOWN;
    if (!dlg->m_Hid.OpenDevicePath(&self.deviceOpen))
        return 0;
    // A question that never went out gets no answer: waiting for one would
    // keep the receiver held from other programs for as long as it stays.
    if (SendFirmwarePacket(SessionLink(), ROUTE_FIRMWARE, GET_FIRMWARE_VERSION, nullptr, 0) != 1) {
        TRACE("the version question was not sent\n");
        return 0;
    }
    RunReadingLoop([&self, dlg] {
        return cur_devVersion != VERSION_UNKNOWN || self.stop || dlg->IsClosing();
    });
    return 0;
}

void Get_Version() {
    CSessionWindow* dlg = g_pUpdateDlg;
    TRACE("Get_Version\n");
    // While a session runs the device stays as it is: the query waits for
    // the session's end and then opens the device itself.
    uint64_t opened = 0;
    if (g_bUpdateOver) {
        cur_devVersion = VERSION_UNKNOWN;
        if (!dlg->m_Hid.OpenDevicePath(&opened))
            return;
    }
    StartSessionWorker(WorkerKind::Version, opened);
}

void NumberNewSession() {
    ++g_nUpdateSession;
}

bool StartSessionWorker(WorkerKind kind, uint64_t deviceOpen) {
    CSessionWindow* dlg = g_pUpdateDlg;
    auto worker = std::make_shared<WorkerThread>(kind);
    worker->session = g_nUpdateSession.load();
    worker->deviceOpen = deviceOpen;
    if (dlg->m_Workers.Start(worker, RunWorker))
        return true;
    if (deviceOpen != 0)
        dlg->m_Hid.CloseDeviceOpenedAs(deviceOpen);
    return false;
}
