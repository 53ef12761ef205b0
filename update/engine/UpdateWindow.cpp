#include "engine/UpdateWindow.h"

#include <cstring>

#include "engine/Session.h"
#include "engine/SessionThreads.h"

CUpdateWindow::CUpdateWindow() : CUpdateWindow(GetDefaultHidPlatform()) {}

CUpdateWindow::CUpdateWindow(std::shared_ptr<HidPlatform> platform)
    : CSessionWindow(std::move(platform)) {}

CUpdateWindow::~CUpdateWindow() {
    StopWorkers();
}

void CUpdateWindow::OnDeviceBusy() {
    ShowPrompt(L"The receiver is in use by another program (an update or a version query).\n\n"
               L"Wait until it has finished, then press Update again.",
               PROMPT_OK);
}

void CUpdateWindow::StopDeviceEvents() {
    if (m_Hid.m_hDevNotify) {
        m_Hid.Platform().RegisterNotification(nullptr);
        m_Hid.m_hDevNotify = false;
    }
}

void CUpdateWindow::RequestStopWorkers() {
    m_Workers.Close();
}

bool CUpdateWindow::WorkersFinished() const {
    return m_Workers.Finished();
}

void CUpdateWindow::JoinWorkers() {
    m_Workers.Join();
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
    NumberNewSession();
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
    if (!StartSessionWorker(WorkerKind::Update, opened)) {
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
