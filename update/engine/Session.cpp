#include "Session.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FirmwareImage.h"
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

std::atomic<uint32_t> g_eraseWaitMs{1000};

// A read that fails outright (no report, no time-out) this many times in a
// row means that no report can be read at all.
constexpr int kFailedReadsAsGone = 10;

// Set when a transfer of this session has sent all its data; only then does
// the end of the session count as a success.
std::atomic<int32_t> g_bTransferComplete{0};

std::mutex g_resultLock;
SessionResult g_result; // guarded by g_resultLock
std::atomic<uint64_t> g_reportsReceived{0};

void NoteDataSent() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    g_result.dataSent = true;
}

// The progress bar is only told about positions it does not show yet.
std::atomic<int> g_lastProgress{-1};

void SetProgress(int pos) {
    if (g_lastProgress.exchange(pos) != pos)
        g_pUpdateDlg->SetProgressPos(pos);
}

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

void EndOfFile() {
    TRACE("end of file\n");
    CloseFirmwareFile();
    TRACE("update successful\n");
    g_UpdateState = UPD_END;
    g_bTransferComplete = 1;
    g_pUpdateDlg->EnableUpdateButton(false);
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
        SendFirmwareData(ROUTE_FIRMWARE, dlg->m_FirmwareData, static_cast<int32_t>(n));
        if (!dlg->m_Hid.IsDeviceGone())
            NoteDataSent();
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
        SendFirmwareData(g_bATSection ? ROUTE_BOOT : ROUTE_FIRMWARE, dlg->m_FirmwareData,
                         static_cast<int32_t>(n));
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
        case ATSectionResult::Accepted:
            dlg->OnBootErase();
            if (!BootEraseFlash(BOOT_ERASE, dlg->m_SectionAddress, dlg->m_SectionLength)) {
                TRACE("BootEraseFlash err\n");
                ReportUpdateFailure(dlg->m_Hid.IsDeviceGone() ? SessionFailure::DeviceGone
                                    : dlg->IsClosing()        ? SessionFailure::Stopped
                                                              : SessionFailure::EraseFailed);
            }
            return;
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

SessionResult GetSessionResult() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    return g_result;
}

void BeginSessionResult() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    g_result = SessionResult{SessionOutcome::Running, SessionFailure::None, false};
}

void SetSessionResult(SessionOutcome outcome, SessionFailure failure) {
    std::lock_guard<std::mutex> hold(g_resultLock);
    if (g_result.outcome != SessionOutcome::Running)
        return;
    g_result.outcome = outcome;
    g_result.failure = outcome == SessionOutcome::Failed ? failure : SessionFailure::None;
}

const char* SessionFailureText(SessionFailure failure) {
    switch (failure) {
    case SessionFailure::None:
        return "no failure";
    case SessionFailure::NotConfirmed:
        return "the image was not confirmed";
    case SessionFailure::ImageUnreadable:
        return "the image could not be read";
    case SessionFailure::ImageRejected:
        return "the image's sections do not fit the file";
    case SessionFailure::ReceiverRefused:
        return "the receiver refused the update";
    case SessionFailure::EraseFailed:
        return "the receiver could not erase its flash";
    case SessionFailure::EndedEarly:
        return "the receiver ended the update before all data was sent";
    case SessionFailure::DeviceGone:
        return "the receiver was unplugged";
    case SessionFailure::Stopped:
        return "the update was stopped";
    }
    return "unknown";
}

uint64_t ReportsReceived() {
    return g_reportsReceived.load();
}

void SetEraseWaitForTesting(uint32_t milliseconds) {
    g_eraseWaitMs = milliseconds;
}

void ResetSessionState() {
    g_UpdateState = UPD_END;
    g_bUpdateOver = 1;
    g_bTransferring = 0;
    g_bTransferComplete = 0;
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

    if (!ReadFirstHeader()) {
        SetSessionResult(SessionOutcome::Failed, SessionFailure::ImageUnreadable);
        dlg->ShowPrompt(dlg->LoadLangString(IDS_OPEN_FILE_ERROR), PROMPT_OK);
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
    g_bTransferComplete = 0;
    SendFirmwareHeader(ROUTE_FIRMWARE);
    dlg->m_Hid.SetReadTimeout(READ_TIMEOUT_TRANSFER_MS);
    g_bTransferring = 1;
    TRACE("desVersion is %d\n", static_cast<int>(desVersion));
    return true;
}

void FinishUpdate() {
    SendFirmwarePacket(ROUTE_FIRMWARE, SET_FIRMWARE_END, nullptr, 0);
    g_bUpdateOver = 1;
    if (g_bTransferComplete.exchange(0)) {
        SetSessionResult(SessionOutcome::Succeeded);
        g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_SUCCESS), PROMPT_OK);
        SetProgress(0);
        g_bTransferring = 0;
        return;
    }
    // The receiver ended a transfer whose data was not all sent: that is no
    // success. Outside a transfer (a stray request) nothing is shown.
    if (g_bTransferring)
        ReportUpdateFailure(SessionFailure::EndedEarly);
}

void ReportUpdateFailure(SessionFailure why) {
    SetSessionResult(SessionOutcome::Failed, why);
    StopUpdate();
    g_bTransferComplete = 0;
    g_pUpdateDlg->ShowPrompt(g_pUpdateDlg->LoadLangString(IDS_UPDATE_FAILED), PROMPT_OK);
    g_bTransferring = 0;
    if (g_pUpdateDlg->m_Hid.m_bDeviceDetected)
        g_pUpdateDlg->EnableUpdateButton(true);
}

void StopUpdate() {
    CloseFirmwareFile();
    g_bUpdateOver = 1;
}

bool BootEraseFlash(uint16_t cmd, uint32_t address, uint32_t length) {
    CUpdateWindow* dlg = g_pUpdateDlg;
    const uint32_t rounded = (length + 0x7FFF) & ~uint32_t{0x7FFF};
    Generate_BootCmdPacket(nullptr, 0, address, rounded, cmd, 0);
    EraseWait();

    uint16_t count = 0;
    do {
        const uint32_t result = dlg->m_Hid.ReadHid(usb_recv_packet, sizeof usb_recv_packet);
        if (dlg->m_Hid.IsDeviceGone() || dlg->IsClosing())
            return false;
        // An answer counts only as a firmware frame: status and the boot
        // command answered, both big-endian, at frame bytes 5 and 7.
        if (result == WAIT_OBJECT_0)
            ++g_reportsReceived;
        if (result == WAIT_OBJECT_0 && usb_recv_packet[1] == 0x00 &&
            usb_recv_packet[2] == FIRMWARE_FRAME) {
            const uint16_t status = ReadBE16(usb_recv_packet + 6);
            const uint16_t echoed = ReadBE16(usb_recv_packet + 8);
            if (status == BOOT_STATUS_DONE && echoed == cmd) {
                TRACE("count=%d\n", count);
                return true;
            }
            if (status == BOOT_STATUS_ERROR)
                TRACE("Erase Flash Error\n");
            if (status == BOOT_STATUS_BUSY && echoed == cmd) {
                count = 0;
                TRACE("BOOT is busy!\n");
            }
        }
        Generate_BootCmdPacket(nullptr, 0, address, rounded, cmd, 0);
        EraseWait();
        ++count;
        TRACE("count=%d\n", count);
    } while (count < 10);
    TRACE("count=%d\n", count);
    return false;
}

bool RunReadingLoop(const std::function<bool()>& stop) {
    CUpdateWindow* dlg = g_pUpdateDlg;
    // Reads that fail at once, without waiting, in a row. Where no report
    // can be read at all the loop would otherwise turn at full speed; that
    // ends it like a device that has gone.
    int failedReads = 0;
    while (!stop()) {
        const uint32_t result = dlg->m_Hid.ReadHid(usb_recv_packet, sizeof usb_recv_packet);
        if (result == WAIT_OBJECT_0) {
            ++g_reportsReceived;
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
        SendShortFrame(RECV_FAIL, 0);
        if (dlg->m_Hid.IsDeviceGone()) {
            TRACE("device gone\n");
            return false;
        }
    }
    return true;
}
