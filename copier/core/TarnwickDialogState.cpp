/*
 * Turns checks, scans and copy events into what the dialog shows, with two flags, a valid file and
 * a running copy, deciding which controls are enabled. A copy lasts from OnCopyStarted to
 * OnCopyFinished; in between, the observer wraps its events as tasks that are posted to run on the
 * state. A string returned by a task or a check is a message for the user, and the teller shows
 * such messages one after another.
 */
#include "core/TarnwickDialogState.h"

#include "core/TarnwickTexts.h"

namespace tarnwick {

// A failure changes no field here; OnPathChecked and OnCopyFileChecked do the clearing themselves.
std::optional<std::string> CTarnwickDialogState::OnFileChecked(const FirmwareCheckResult& result) {
    if (result.nResult != CHECK_OK) {
        return result.strMessage;
    }
    m_fields.strVersion = result.strVersion;
    m_fields.strCheckSum = result.strCheckSum;
    return std::nullopt;
}

void CTarnwickDialogState::OnPathCleared() {
    m_bFileValid = false;
    m_fields.strVersion.clear();
    m_fields.strCheckSum.clear();
    m_fields.strResult.clear();
    Refresh();
}

std::optional<std::string> CTarnwickDialogState::OnPathChecked(const FirmwareCheckResult& result) {
    std::optional<std::string> message = OnFileChecked(result);
    m_bFileValid = result.nResult == CHECK_OK;
    if (!m_bFileValid) {
        m_fields.strVersion.clear();
        m_fields.strCheckSum.clear();
        m_fields.strResult.clear();
    }
    Refresh();
    return message;
}

int CTarnwickDialogState::OnDrivesScanned(const std::vector<GamepadDrive>& drives) {
    if (drives.empty()) {
        m_fields.strDriveRoot.clear();
        m_fields.strGamepadVersion.clear();
        return -4;
    }
    m_fields.strDriveRoot = drives.back().strRoot;
    m_fields.strGamepadVersion = GamepadVersionText(drives.back().strLabel);
    return 0;
}

bool CTarnwickDialogState::OnCopyStarted() {
    if (m_bCopying) {
        return false;
    }
    m_bCopying = true;
    // Starts from the line now on show, so a copy that reaches no drive puts the earlier result
    // back when it ends.
    m_strCopyShown = m_fields.strResult;
    Refresh();
    return true;
}

std::optional<std::string>
CTarnwickDialogState::OnCopyFileChecked(const FirmwareCheckResult& result) {
    std::optional<std::string> message = OnFileChecked(result);
    if (result.nResult != CHECK_OK) {
        // strResult stays, unlike in OnPathChecked: it may hold the result of a drive already
        // written by this copy.
        m_bFileValid = false;
        m_fields.strVersion.clear();
        m_fields.strCheckSum.clear();
        Refresh();
    }
    return message;
}

void CTarnwickDialogState::OnDriveCopyStarting() {
    m_strCopyShown = m_fields.strResult = kNoticePleaseWait;
}

void CTarnwickDialogState::OnDriveCopyResult(const DriveCopyResult& result) {
    // Setting both replaces a notice MayClose has put up and keeps the result for OnCopyFinished
    // to restore.
    m_strCopyShown = m_fields.strResult = result.strShown;
}

void CTarnwickDialogState::OnCopyFinished() {
    m_fields.strResult = m_strCopyShown;
    m_bCopying = false;
    Refresh();
}

bool CTarnwickDialogState::MayClose() {
    if (m_bCopying) {
        m_fields.strResult = kNoticePleaseWait;
        return false;
    }
    return true;
}

// Derives both switches from the two flags, so it has to run after a change to either of them.
void CTarnwickDialogState::Refresh() {
    m_fields.bUpdateEnabled = m_bFileValid && !m_bCopying;
    m_fields.bPathEditable = !m_bCopying;
}

void CStatePostingCopyObserver::OnFileChecked(const GamepadDrive&,
                                              const FirmwareCheckResult& result) {
    // Captured by value, because the task may run after this call has returned and the reference
    // is gone.
    m_post([result](CTarnwickDialogState& state) { return state.OnCopyFileChecked(result); });
}

void CStatePostingCopyObserver::OnCopyStarting(const GamepadDrive&) {
    m_post([](CTarnwickDialogState& state) {
        state.OnDriveCopyStarting();
        return std::optional<std::string>();
    });
}

void CStatePostingCopyObserver::OnCopyResult(const DriveCopyResult& result) {
    m_post([result](CTarnwickDialogState& state) {
        state.OnDriveCopyResult(result);
        return std::optional<std::string>();
    });
}

void CStatePostingCopyObserver::OnNoGamepadDrive() {
    m_post([](CTarnwickDialogState&) { return std::optional<std::string>(kMsgNoGamepadDrive); });
}

void CMessageTeller::Tell(const std::string& strMessage) {
    m_pending.push_back(strMessage);
    // A call made from inside m_show ends here and leaves its message to the outer loop: with A
    // open, B and C queue up and follow in that order.
    if (m_bShowing) {
        return;
    }
    m_bShowing = true;
    while (!m_pending.empty()) {
        const std::string strNext = m_pending.front();
        m_pending.pop_front();
        m_show(strNext);
    }
    m_bShowing = false;
}

} // namespace tarnwick
