#include "Session.h"

#include <filesystem>

#include "FirmwareImage.h"
#include "ImageCheck.h"
#include "Packets.h"
#include "PublicFunc.h"
#include "Trace.h"
#include "UpdateWindow.h"
#include "resource.h"

std::atomic<int32_t> g_UpdateState{UPD_END};
std::atomic<int32_t> g_bUpdateOver{1};
std::atomic<int32_t> g_bTransferring{0};
std::atomic<uint32_t> cur_devVersion{VERSION_UNKNOWN};

namespace {

// The progress bar is only told about positions it does not show yet.
std::atomic<int> g_lastProgress{-1};

void SetProgress(int pos) {
    if (g_lastProgress.exchange(pos) != pos)
        g_pUpdateDlg->SetProgressPos(pos);
}

void EndOfFile() {
    TRACE("end of file\n");
    CloseFirmwareFile();
    TRACE("update successful\n");
    g_UpdateState = UPD_END;
    NoteTransferComplete();
    g_pUpdateDlg->EnableUpdateButton(false);
}

// A report of the session did not go out whole. The receiver may hold a part
// of it, or nothing; going on would leave a gap or a corrupt chunk in its
// flash behind a success, so the session ends here and nothing more is sent.
void FailRefusedWrite() {
    TRACE("a report did not go out whole: the session ends\n");
    ReportUpdateFailure(InterruptedSessionFailure());
}

void OnDataRequest() {
    CUpdateWindow* dlg = g_pUpdateDlg;
    switch (g_UpdateState.load()) {
    case UPD_START: {
        g_TotalLength = GetFirmwareTotalLength();
        if (g_TotalLength == 0) {
            TRACE("total len err");
            ReportUpdateFailure(SessionFailure::ImageRejected);
            return;
        }
        g_bATSection = 0;
        if (!OpenFirmwareData())
            return; // the next request tries again
        g_UpdateState = UPD_DATA;
        const uint32_t n = ReadFirmwareChunk();
        const bool sent =
            SendFirmwareData(ROUTE_FIRMWARE, dlg->m_FirmwareData, static_cast<int32_t>(n));
        if (!dlg->m_Hid.IsDeviceGone())
            NoteDataSent(); // a refused write may still have reached the receiver
        if (!sent) {
            FailRefusedWrite();
            return;
        }
        TRACE("update file is 0x%x\n", dlg->m_SectionLength);
        dlg->m_SendOffset += n;
        return;
    }
    case UPD_DATA: {
        if (dlg->m_pFirmwareFile == nullptr) {
            // After a failure the receiver may still ask; nothing is read
            // from a closed image.
            TRACE("data request without an open image ignored\n");
            return;
        }
        const uint32_t n = ReadFirmwareChunk();
        if (!SendFirmwareData(g_bATSection ? ROUTE_BOOT : ROUTE_FIRMWARE, dlg->m_FirmwareData,
                              static_cast<int32_t>(n))) {
            FailRefusedWrite();
            return;
        }
        dlg->m_SendOffset += n;
        TRACE("\nSET_FIRMWARE_DATA read_pos %d offset 0x%x\n\n", static_cast<int>(n),
              dlg->m_SendOffset);
        SetProgress(static_cast<int>(uint64_t{dlg->m_SendOffset} * 100 / g_TotalLength));
        g_bTransferring = 1;

        if (dlg->m_SendOffset >= g_TotalLength) {
            EndOfFile();
            return;
        }
        if (dlg->m_SendOffset < dlg->m_SectionLength || g_bATSection)
            return;
        switch (TakeATSection()) {
        case ATSectionResult::ShortHeader:
            EndOfFile();
            return;
        case ATSectionResult::Rejected:
            ReportUpdateFailure(SessionFailure::ImageRejected);
            return;
        case ATSectionResult::Accepted: {
            dlg->OnBootErase();
            const EraseOutcome erased =
                EraseBootRange(BOOT_ERASE, dlg->m_SectionAddress, dlg->m_SectionLength);
            if (erased != EraseOutcome::Erased) {
                TRACE("BootEraseFlash err\n");
                ReportUpdateFailure(erased == EraseOutcome::Interrupted
                                        ? InterruptedSessionFailure()
                                        : SessionFailure::EraseFailed);
            }
            return;
        }
        }
        return;
    }
    case UPD_END:
        FinishUpdate();
        return;
    default:
        return;
    }
}

} // namespace

void ResetSessionState() {
    g_UpdateState = UPD_END;
    g_bUpdateOver = 1;
    g_bTransferring = 0;
    ClearTransferComplete();
    cur_devVersion = VERSION_UNKNOWN;
    g_lastProgress = -1;
    g_TotalLength = 0;
    g_bATSection = 0;
}

void OnRecvPacket(const uint8_t* frame) {
    if (frame[0] != 0x00)
        return;
    switch (frame[1]) {
    case VERIFY_OK:
        TRACE(L"verification id OK\n");
        if (!GetUpdateFileName())
            StopUpdate();
        return;
    case FIRMWARE_FRAME:
        OnFirmwareFrame(frame + 4);
        return;
    case FLASH_REPLY:
        if (frame[4] == FLASH_REPLY_DONE)
            FinishUpdate();
        return;
    default:
        return;
    }
}

void OnFirmwareFrame(const uint8_t* body) {
    switch (body[0]) {
    case REQ_FIRMWARE_DATA:
        OnDataRequest();
        return;
    case UPDATE_FAIL_15:
    case UPDATE_FAIL_18:
        ReportUpdateFailure();
        return;
    case GET_FIRMWARE_VERSION: {
        const uint32_t version = ReadLE32(body + 3);
        cur_devVersion = version;
        TRACE("cur_devVersion 0x%x\n", version);
        const std::wstring text = FormatDeviceVersion(version);
        g_pUpdateDlg->SetVersionText(text);
        g_pUpdateDlg->SetVersionLabel(text);
        if (version != VERSION_UNREADABLE)
            TRACE("version=%s\n", WideToAnsiStatic(text.c_str()));
        return;
    }
    default:
        return;
    }
}

bool GetUpdateFileName() {
    CUpdateWindow* dlg = g_pUpdateDlg;
    TRACE("Enter GetUpdateFileName\n");
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::wstring filter = dlg->LoadLangString(IDS_FILE_TYPE) + L"(*.dat)|*.dat||";
    const std::wstring initial = (cwd / "*.dat").wstring();
    TRACE("Will get the fileName\n");
    std::wstring chosen;
    if (!dlg->ShowOpenFileDialog(filter, L"*.*", initial, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                 &chosen)) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::NotConfirmed);
        return false;
    }

    dlg->m_strFilePathName = chosen;
    TRACE("\nFilePathName is : %s\n", WideToAnsiStatic(chosen.c_str()));
    TRACE("\ncur_devVersion is : 0x%x\n", cur_devVersion.load());

    // The whole image is looked at before its confirmation: one that would
    // fail on the way is refused before a byte of it reaches the receiver.
    const ImageCheck check = CheckFirmwareImage(chosen);
    if (!ReadFirstHeader() || check.verdict == ImageVerdict::Unreadable) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::ImageUnreadable);
        dlg->ShowPrompt(dlg->LoadLangString(IDS_OPEN_FILE_ERROR), PROMPT_OK);
        return false;
    }
    if (!check.Ok()) {
        TRACE("image refused: %s\n", ImageVerdictText(check.verdict).c_str());
        SetSessionResult(SessionOutcome::Failed, SessionFailure::ImageRejected);
        dlg->ShowPrompt(dlg->LoadLangString(IDS_UPDATE_FAILED), PROMPT_OK);
        return false;
    }
    const uint32_t desVersion = ReadLE32(dlg->m_FileHeader);
    if (dlg->ShowPrompt(FormatFileVersionPrompt(desVersion, cur_devVersion.load()),
                        PROMPT_OK_CANCEL) == IDCANCEL) {
        TRACE("MessageBox == IDCANCEL\n");
        SetSessionResult(SessionOutcome::Failed, SessionFailure::NotConfirmed);
        return false;
    }

    g_UpdateState = UPD_START;
    ClearTransferComplete();
    if (!SendFirmwareHeader(ROUTE_FIRMWARE)) {
        FailRefusedWrite();
        return false;
    }
    dlg->m_Hid.SetReadTimeout(READ_TIMEOUT_TRANSFER_MS);
    g_bTransferring = 1;
    TRACE("desVersion is %d\n", static_cast<int>(desVersion));
    return true;
}

void FinishUpdate() {
    const bool ended = SendFirmwarePacket(ROUTE_FIRMWARE, SET_FIRMWARE_END, nullptr, 0) == 1;
    // The session's word comes before g_bUpdateOver: once that is set a new
    // session may begin, and a late word would land on it.
    if (TakeTransferComplete()) {
        // Without its end the receiver has not taken the image.
        if (!ended) {
            FailRefusedWrite();
            return;
        }
        SetSessionResult(SessionOutcome::Succeeded);
        g_bUpdateOver = 1;
        g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_SUCCESS), PROMPT_OK);
        SetProgress(0);
        g_bTransferring = 0;
        return;
    }
    // The receiver ended a transfer whose data was not all sent: that is no
    // success. Outside a transfer (a stray request) nothing is shown.
    if (g_bTransferring) {
        ReportUpdateFailure(SessionFailure::EndedEarly);
        return;
    }
    g_bUpdateOver = 1;
}

SessionFailure InterruptedSessionFailure() {
    const CUpdateWindow* dlg = g_pUpdateDlg;
    if (dlg->m_Hid.IsDeviceGone())
        return SessionFailure::DeviceGone;
    return dlg->IsClosing() ? SessionFailure::Stopped : SessionFailure::WriteRefused;
}

void ReportUpdateFailure(SessionFailure why) {
    SetSessionResult(SessionOutcome::Failed, why);
    StopUpdate();
    ClearTransferComplete();
    g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_FAILED), PROMPT_OK);
    g_bTransferring = 0;
    if (g_pUpdateDlg->m_Hid.m_bDeviceDetected)
        g_pUpdateDlg->EnableUpdateButton(true);
}

void StopUpdate() {
    CloseFirmwareFile();
    g_bUpdateOver = 1;
}
