#include "Workers.h"

#include <cerrno>
#include <cstring>

#include "Packets.h"
#include "Session.h"
#include "Trace.h"
#include "TransferLedger.h"

namespace {

// Numbers the update sessions. A session's loop also ends once a newer
// session has begun: Update is usable again as soon as a session is over
// (ReportUpdateFailure enables it before its thread has left the loop), and
// the new session clears g_bUpdateOver, so that flag alone cannot tell the
// old loop to stop.
std::atomic<uint32_t> g_nUpdateSession{0};

bool Superseded(const CUpdateWindow::WorkerThread& self) {
    return g_nUpdateSession.load() != self.session;
}

// One user of the device at a time: a new worker first ends a version query
// that still waits (it is superseded) or waits for a running session to end.
void RunWorker(CUpdateWindow::WorkerThread* self) {
    if (std::shared_ptr<CUpdateWindow::WorkerThread> previous = std::move(self->previous)) {
        if (previous->kind == CUpdateWindow::WorkerKind::Version)
            previous->stop = true;
        previous->thread.join();
    }
    if (!self->stop && !g_pUpdateDlg->IsClosing()) {
        // A version query that began before Update was pressed may have
        // reopened the device, and closed it at its end: the session opens
        // it again for itself (checked and held anew). Should that fail, its
        // first report does not go out and the session fails.
        CHid& hid = g_pUpdateDlg->m_Hid;
        if (self->kind == CUpdateWindow::WorkerKind::Update && self->deviceOpen != 0 &&
            !hid.IsOpenAs(self->deviceOpen))
            hid.OpenDevicePath(&self->deviceOpen);
        if (self->kind == CUpdateWindow::WorkerKind::Update)
            Usb_UpdateThread(*self);
        else
            Usb_VersionThread(*self);
    }
    // The hold on the receiver lasts as long as the work: an idle window
    // must not keep other programs from it. An open made since for newer
    // work stays.
    if (self->deviceOpen != 0)
        g_pUpdateDlg->m_Hid.CloseDeviceOpenedAs(self->deviceOpen);
    self->finished = true;
}

} // namespace

int Usb_UpdateThread(CUpdateWindow::WorkerThread& self) {
    CUpdateWindow* dlg = g_pUpdateDlg;
    // Nothing of a session before carries over: a stray request now meets
    // no transfer, and the stall watch starts from here.
    BeginSessionState();
    const int sent = SendShortFrame(UPDATE_REQUEST, 0);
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
    // Whatever ended the loop without a word of its own stopped the session.
    SetSessionResult(SessionOutcome::Failed, SessionFailure::Stopped);
    if (!dlg->IsClosing())
        dlg->RefreshDeviceState();
    dlg->OnSessionEnded(GetSessionResult());
    TRACE("Exit Usb_UpdateThread\n");
    return 1;
}

int Usb_VersionThread(CUpdateWindow::WorkerThread& self) {
    CUpdateWindow* dlg = g_pUpdateDlg;
    cur_devVersion = VERSION_UNKNOWN;
    if (!dlg->m_Hid.OpenDevicePath(&self.deviceOpen))
        return 0;
    // A question that never went out gets no answer: waiting for one would
    // keep the receiver held from other programs for as long as it stays.
    if (SendFirmwarePacket(ROUTE_FIRMWARE, GET_FIRMWARE_VERSION, nullptr, 0) != 1) {
        TRACE("the version question was not sent\n");
        return 0;
    }
    RunReadingLoop([&self, dlg] {
        return cur_devVersion != VERSION_UNKNOWN || self.stop || dlg->IsClosing();
    });
    return 0;
}

void Get_Version() {
    CUpdateWindow* dlg = g_pUpdateDlg;
    TRACE("Get_Version\n");
    // While a session runs the device stays as it is: the query waits for
    // the session's end and then opens the device itself.
    uint64_t opened = 0;
    if (g_bUpdateOver) {
        cur_devVersion = VERSION_UNKNOWN;
        if (!dlg->m_Hid.OpenDevicePath(&opened))
            return;
    }
    dlg->StartWorker(CUpdateWindow::WorkerKind::Version, opened);
}

bool CUpdateWindow::StartWorker(WorkerKind kind, uint64_t deviceOpen) {
    std::lock_guard<std::mutex> hold(m_workerLock);
    if (IsClosing()) {
        if (deviceOpen != 0)
            m_Hid.CloseDeviceOpenedAs(deviceOpen);
        return false;
    }
    auto worker = std::make_shared<WorkerThread>(kind);
    worker->session = g_nUpdateSession.load();
    worker->deviceOpen = deviceOpen;
    worker->previous = std::move(m_pWorkerThread);
    m_pWorkerThread = worker;
    worker->thread = std::thread(RunWorker, worker.get());
    return true;
}

void CUpdateWindow::RequestStopWorkers() {
    std::lock_guard<std::mutex> hold(m_workerLock);
    m_bClosing = true;
    if (m_pWorkerThread)
        m_pWorkerThread->stop = true;
}

bool CUpdateWindow::WorkersFinished() const {
    std::lock_guard<std::mutex> hold(m_workerLock);
    return !m_pWorkerThread || m_pWorkerThread->finished;
}

void CUpdateWindow::JoinWorkers() {
    std::shared_ptr<WorkerThread> last;
    {
        std::lock_guard<std::mutex> hold(m_workerLock);
        last = std::move(m_pWorkerThread);
    }
    if (last && last->thread.joinable())
        last->thread.join();
}

void CUpdateWindow::StopWorkers() {
    RequestStopWorkers();
    JoinWorkers();
}

void CUpdateWindow::InitialScan() {
    m_pFirmwarePlan.reset();
    std::memset(m_FirmwareData, 0, sizeof m_FirmwareData);
    std::memset(m_FileHeader, 0, sizeof m_FileHeader);
    m_SectionVersion = m_SectionAddress = m_SectionLength = m_SendOffset = 0;
    ResetSessionState();

    // Another known device listed before the receiver is no receiver in
    // update mode: the window starts as without one.
    const bool receiver = m_Hid.DetectDevice() && g_DeviceType == DEVICE_TYPE_BOOT;
    EnableUpdateButton(receiver);
    ShowDeviceState(receiver);
    if (receiver)
        Get_Version();
}

bool CUpdateWindow::OnBtnUpdate() {
    // One session at a time. Update is kept disabled while one runs, but a
    // press already queued, or one from a front end that does not look at
    // the button, must not reopen the device under a transfer.
    if (!g_bUpdateOver)
        return false;
    // Only the receiver in update mode takes a session; whatever else the
    // last scan found gets not a byte.
    if (m_Hid.m_bDeviceDetected && g_DeviceType != DEVICE_TYPE_BOOT) {
        EnableUpdateButton(false);
        ShowDeviceState(false);
        return false;
    }
    // The session before, if its thread is still in its last turn, leaves
    // before the device is reopened under it, and reports the result it had.
    PutAsideSessionResult();
    ++g_nUpdateSession;
    uint64_t opened = 0;
    if (!m_Hid.OpenDevicePath(&opened)) {
        // Busy is not absent: the receiver is there, in another program's
        // hands. A path that names another device by now gets a fresh scan.
        if (m_Hid.LastOpenFailure() == DeviceOpenFailure::Busy)
            OnDeviceBusy();
        else if (m_Hid.LastOpenFailure() == DeviceOpenFailure::NotTheDevice)
            RefreshDeviceState();
        return false;
    }
    // The type the handles were opened with: no scan in between can change
    // what is written to.
    if (m_Hid.OpenDeviceType() != DEVICE_TYPE_BOOT) {
        m_Hid.CloseDevice();
        EnableUpdateButton(false);
        ShowDeviceState(false);
        return false;
    }
    BeginSessionResult();
    g_bUpdateOver = 0;
    EnableUpdateButton(false);
    OnSessionStarted();
    if (!StartWorker(WorkerKind::Update, opened)) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::Stopped);
        OnSessionEnded(GetSessionResult());
    }
    return true;
}

// Every device change also puts the window right the way a change of the
// device nodes does: whatever the scan found last, "not found" shows the
// receiver absent and "found in update mode" present. Otherwise a removal
// that leaves some other openable HID device behind (the scan's type then
// reads unknown) would keep showing a receiver that is gone.
void CUpdateWindow::OnHidArrival(const std::string&) {
    const bool found = m_Hid.DetectDevice();
    if (found && g_DeviceType == DEVICE_TYPE_BOOT) {
        ShowReceiverFound();
        Get_Version(); // waits for a running session to end
    } else if (!found) {
        EnableUpdateButton(false);
        ShowDeviceState(false);
    }
}

void CUpdateWindow::OnHidRemoval(const std::string&) {
    const bool found = m_Hid.DetectDevice();
    if (found && g_DeviceType == DEVICE_TYPE_BOOT) {
        ShowReceiverFound();
    } else if (!found) {
        EnableUpdateButton(false);
        ShowDeviceState(false);
    }
}

void CUpdateWindow::ShowReceiverFound() {
    // While a session runs, Update stays disabled: a press would start a
    // second session that reopens the device and resets the read time-out
    // in the middle of the transfer.
    if (g_bUpdateOver)
        EnableUpdateButton(true);
    ShowDeviceState(true);
}
