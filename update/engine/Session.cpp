#include "engine/Session.h"

#include <cstring>
#include <filesystem>

#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/FirmwareImage.h"
#include "engine/ImagePlan.h"
#include "engine/Packets.h"
#include "engine/SessionWindow.h"
#include "engine/TransferLedger.h"
#include "res/resource.h"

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
    TRACE("update successful\n");
    g_UpdateState = UPD_END;
    g_pUpdateDlg->EnableUpdateButton(false);
}

// A report of the session did not go out whole. The receiver may hold a part
// of it, or nothing; going on would leave a gap or a corrupt chunk in its
// flash behind a success, so the session ends here and nothing more is sent.
void FailRefusedWrite() {
    TRACE("a report did not go out whole: the session ends\n");
    ReportUpdateFailure(InterruptedSessionFailure());
}

// The boot section is next: its header words become the section words, and
// its flash range is erased before the first boot write.
void TakeATSection() {
    CSessionWindow* dlg = g_pUpdateDlg;
    const ImagePlan* plan = g_TransferLedger.Plan();
    TRACE("update AT next\n");
    LoadSectionHeader(plan->Header(1));
    g_bATSection = 1;
    dlg->OnBootErase();
    const EraseOutcome erased =
        EraseBootRange(BOOT_ERASE, dlg->m_SectionAddress, dlg->m_SectionLength);
    if (erased == EraseOutcome::Erased) {
        g_TransferLedger.NoteEraseDone();
        return;
    }
    TRACE("BootEraseFlash err\n");
    switch (erased) {
    case EraseOutcome::Interrupted:
        ReportUpdateFailure(InterruptedSessionFailure());
        return;
    case EraseOutcome::Stalled:
        ReportUpdateFailure(SessionFailure::Stalled);
        return;
    default:
        ReportUpdateFailure(SessionFailure::EraseFailed);
        return;
    }
}

// One data request answered with the plan's next piece: a data chunk, or a
// boot write once the boot section is under way.
void SendNextPiece(bool first) {
    CSessionWindow* dlg = g_pUpdateDlg;
    TransferLedger::Piece piece;
    if (!g_TransferLedger.NextPiece(&piece)) {
        TRACE("data request with nothing due ignored\n");
        return;
    }
    std::memcpy(dlg->m_FirmwareData, piece.data, piece.n);
    const bool sent = SendFirmwareData(SessionLink(), piece.boot ? ROUTE_BOOT : ROUTE_FIRMWARE,
                                       dlg->m_FirmwareData, static_cast<int32_t>(piece.n));
    if (!dlg->m_Hid.IsDeviceGone())
        NoteDataSent(); // a refused write may still have reached the receiver
    if (!sent) {
        FailRefusedWrite();
        return;
    }
    g_TransferLedger.NotePieceSent(piece);
    dlg->m_SendOffset += piece.n;
    if (first) {
        TRACE("update file is 0x%x\n", dlg->m_SectionLength);
    } else {
        TRACE("\nSET_FIRMWARE_DATA read_pos %d offset 0x%x\n\n", static_cast<int>(piece.n),
              dlg->m_SendOffset);
        SetProgress(g_TransferLedger.Percent());
        g_bTransferring = 1;
    }
    if (g_TransferLedger.Complete()) {
        EndOfFile();
        return;
    }
    if (g_TransferLedger.EraseDue())
        TakeATSection();
}

void OnDataRequest() {
    switch (g_UpdateState.load()) {
    case UPD_START: {
        const ImagePlan* plan = g_TransferLedger.Plan();
        if (plan == nullptr || !g_TransferLedger.Open())
            return;
        g_TotalLength = plan->totalLength;
        g_bATSection = 0;
        g_UpdateState = UPD_DATA;
        SendNextPiece(true);
        return;
    }
    case UPD_DATA:
        // After a failure the receiver may still ask; nothing more goes out.
        if (!g_TransferLedger.Open()) {
            TRACE("data request without a transfer ignored\n");
            return;
        }
        SendNextPiece(false);
        return;
    case UPD_END:
        FinishUpdate();
        return;
    default:
        return;
    }
}

} // namespace

void LoadSectionHeader(const uint8_t* header) {
    g_pUpdateDlg->m_SectionVersion = ReadLE32(header);
    g_pUpdateDlg->m_SectionAddress = ReadLE32(header + 4);
    g_pUpdateDlg->m_SectionLength = ReadLE32(header + 8);
}

void ResetSessionState() {
    g_UpdateState = UPD_END;
    g_bUpdateOver = 1;
    g_bTransferring = 0;
    cur_devVersion = VERSION_UNKNOWN;
    g_lastProgress = -1;
    g_TotalLength = 0;
    g_bATSection = 0;
    g_TransferLedger.Reset();
}

void BeginSessionState() {
    CSessionWindow* dlg = g_pUpdateDlg;
    g_UpdateState = UPD_END;
    g_bTransferring = 0;
    g_lastProgress = -1;
    g_TotalLength = 0;
    g_bATSection = 0;
    g_TransferLedger.Reset();
    dlg->m_pFirmwarePlan.reset();
    dlg->m_SendOffset = 0;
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
    CSessionWindow* dlg = g_pUpdateDlg;
    TRACE("Enter GetUpdateFileName\n");
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::wstring filter = dlg->LoadLangString(IDS_FILE_TYPE) + L"(*.dat)|*.dat||";
    const std::wstring initial = (cwd / "*.dat").wstring();
    TRACE("Will get the fileName\n");
    std::wstring chosen;
    if (!dlg->ShowOpenFileDialog(
            filter, L"*.*", initial,
            OpenFileFlags(OPEN_FILE_HIDE_READ_ONLY | OPEN_FILE_OVERWRITE_PROMPT), &chosen)) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::NotConfirmed);
        return false;
    }

    dlg->m_strFilePathName = chosen;
    TRACE("\nFilePathName is : %s\n", WideToAnsiStatic(chosen.c_str()));
    TRACE("\ncur_devVersion is : 0x%x\n", cur_devVersion.load());

    // The whole image is read and checked before its confirmation: one that
    // would fail on the way is refused before a byte of it reaches the
    // receiver, and what is confirmed is what is sent.
    std::shared_ptr<const ImagePlan> plan = dlg->PlanChosenImage(chosen);
    if (!plan || plan->verdict == ImageVerdict::Unreadable) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::ImageUnreadable);
        dlg->ShowPrompt(dlg->LoadLangString(IDS_OPEN_FILE_ERROR), PROMPT_OK);
        return false;
    }
    if (!plan->Ok()) {
        TRACE("image refused: %s\n", ImageVerdictText(plan->verdict).c_str());
        SetSessionResult(SessionOutcome::Failed, SessionFailure::ImageRejected);
        dlg->ShowPrompt(dlg->LoadLangString(IDS_UPDATE_FAILED), PROMPT_OK);
        return false;
    }
    std::memcpy(dlg->m_FileHeader, plan->Header(0), FIRMWARE_HEADER_SIZE);
    LoadSectionHeader(dlg->m_FileHeader);
    dlg->m_SendOffset = 0;
    dlg->m_pFirmwarePlan = plan;
    const uint32_t desVersion = ReadLE32(dlg->m_FileHeader);
    const std::wstring question = FormatFileVersionPrompt(
        desVersion, cur_devVersion.load(), [dlg](int n) { return dlg->LoadLangString(n); });
    if (dlg->ShowPrompt(question, PROMPT_OK_CANCEL) == PromptAnswer::Cancel) {
        TRACE("MessageBox == IDCANCEL\n");
        SetSessionResult(SessionOutcome::Failed, SessionFailure::NotConfirmed);
        return false;
    }

    g_UpdateState = UPD_START;
    g_TransferLedger.Begin(plan);
    if (!SendFirmwareHeader(SessionLink(), ROUTE_FIRMWARE, dlg->m_FileHeader)) {
        FailRefusedWrite();
        return false;
    }
    g_TransferLedger.NoteProgress();
    dlg->m_Hid.SetReadTimeout(READ_TIMEOUT_TRANSFER_MS);
    g_bTransferring = 1;
    TRACE("desVersion is %d\n", static_cast<int>(desVersion));
    return true;
}

void FinishUpdate() {
    // The end goes out only over the whole plan, and only once.
    if (!g_TransferLedger.Complete() || g_TransferLedger.EndSent()) {
        if (g_TransferLedger.Open()) {
            // The receiver ended a transfer whose data was not all sent:
            // that is no success, and the end would seal a partial image.
            TRACE("end before the whole image went out\n");
            ReportUpdateFailure(SessionFailure::EndedEarly);
            return;
        }
        // A stray request outside a transfer: nothing goes out.
        TRACE("end request without a transfer ignored\n");
        return;
    }
    if (SendFirmwarePacket(SessionLink(), ROUTE_FIRMWARE, SET_FIRMWARE_END, nullptr, 0) != 1) {
        // Without its end the receiver has not taken the image.
        FailRefusedWrite();
        return;
    }
    g_TransferLedger.NoteEndSent();
    // The session's result is set before g_bUpdateOver: once that is set a
    // new session may begin, and a late result would land on it.
    SetSessionResult(SessionOutcome::Succeeded);
    g_bUpdateOver = 1;
    g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_SUCCESS), PROMPT_OK);
    SetProgress(0);
    g_bTransferring = 0;
}

SessionFailure InterruptedSessionFailure() {
    const CSessionWindow* dlg = g_pUpdateDlg;
    if (dlg->m_Hid.IsDeviceGone())
        return SessionFailure::DeviceGone;
    return dlg->IsClosing() ? SessionFailure::Stopped : SessionFailure::WriteRefused;
}

void ReportUpdateFailure(SessionFailure why) {
    SetSessionResult(SessionOutcome::Failed, why);
    StopUpdate();
    g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_FAILED), PROMPT_OK);
    g_bTransferring = 0;
    if (g_pUpdateDlg->m_Hid.m_bDeviceDetected)
        g_pUpdateDlg->EnableUpdateButton(true);
}

void StopUpdate() {
    g_TransferLedger.Close();
    g_bUpdateOver = 1;
}
