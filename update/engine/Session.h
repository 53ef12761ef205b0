// The conversation with the receiver: the version query and the update
// session as the receiver leads it. Runs on the worker threads (Workers.h);
// reaches the window only through g_pUpdateDlg.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

constexpr int32_t UPD_START = 1; // file confirmed, header sent, first data request awaited
constexpr int32_t UPD_DATA = 2;  // chunks going out
constexpr int32_t UPD_END = 4;   // no transfer running
constexpr uint32_t VERSION_UNKNOWN = 0x5A5A5A5A;

constexpr uint32_t READ_TIMEOUT_TRANSFER_MS = 10;

extern std::atomic<int32_t> g_UpdateState;
extern std::atomic<int32_t> g_bUpdateOver;   // 1 while no session runs or once it must end
extern std::atomic<int32_t> g_bTransferring; // from the confirmed file to the end of the session
extern std::atomic<uint32_t> cur_devVersion;

// How the last update session ended, as the engine saw it. The window and
// the terminal front end read this instead of judging by the prompts shown.
enum class SessionOutcome : int32_t {
    None,      // no session since the start
    Running,   // the Update button was pressed; not ended yet
    Succeeded, // the receiver took the whole image and the end was sent
    Failed,    // see SessionFailure
};
enum class SessionFailure : int32_t {
    None,
    NotConfirmed,    // no image chosen, or its version not confirmed
    ImageUnreadable, // the image could not be opened
    ImageRejected,   // the image's sections do not fit it (total 0, AT header)
    ReceiverRefused, // the receiver answered with a failure frame
    EraseFailed,     // the boot section's flash range was not erased
    EndedEarly,      // the receiver ended the session before all data was sent
    DeviceGone,      // unplugged, or a report could not be written
    Stopped,         // the window asked the session to stop (closing, a signal, a stall)
};
struct SessionResult {
    SessionOutcome outcome = SessionOutcome::None;
    SessionFailure failure = SessionFailure::None;
    bool dataSent = false; // the transfer had begun: the receiver's flash is no longer what it was
};
SessionResult GetSessionResult();
// A new session begins (Running); the previous result is dropped.
void BeginSessionResult();
// The first word on how a running session ends counts; later ones are ignored.
void SetSessionResult(SessionOutcome outcome, SessionFailure failure = SessionFailure::None);
// A short English reason for a failure, for front ends and traces.
const char* SessionFailureText(SessionFailure failure);

// Counts every input report read from the receiver (version query, session,
// erase polling), so a front end can tell a silent receiver from a slow one.
uint64_t ReportsReceived();

// One received frame (usb_recv_packet + 1, 63 bytes).
void OnRecvPacket(const uint8_t* frame);
// The body of a received firmware frame (frame + 4).
void OnFirmwareFrame(const uint8_t* body);
// Asks for the image and its confirmation and sends its header.
bool GetUpdateFileName();
void FinishUpdate();
void ReportUpdateFailure(SessionFailure why = SessionFailure::ReceiverRefused);
void StopUpdate();
// Erases a flash range through the boot loader, polling while it is busy.
bool BootEraseFlash(uint16_t cmd, uint32_t address, uint32_t length);
// Starts a version query (Workers.cpp).
void Get_Version();

// Reads and handles reports until stop() holds or the device is gone. A read
// that brings nothing is answered with RECV_FAIL. Returns false when the
// device went away.
bool RunReadingLoop(const std::function<bool()>& stop);

// Clears the session state at start-up.
void ResetSessionState();

// Tests only: the pause after each erase packet (the program keeps 1000 ms).
void SetEraseWaitForTesting(uint32_t milliseconds);
