// How an update session ended, as the engine saw it: the one result that
// the window and the terminal front end read instead of judging by the
// prompts shown. What decides it is the ledger (TransferLedger.h).
#pragma once

#include <cstdint>

enum class SessionOutcome : int32_t {
    None,      // no session since the start
    Running,   // the Update button was pressed; not ended yet
    Succeeded, // every piece of the plan went out whole, then the end
    Failed,    // see SessionFailure
};
enum class SessionFailure : int32_t {
    None,
    NotConfirmed,    // no image chosen, or its version not confirmed
    ImageUnreadable, // the image could not be opened
    ImageRejected,   // the image's check refused it (too large, sections that do not fit it)
    ReceiverRefused, // the receiver answered with a failure frame
    EraseFailed,     // the boot section's flash range was not erased
    EndedEarly,      // the receiver ended the session before all data was sent
    DeviceGone,      // unplugged
    WriteRefused,    // a report did not go out whole (error, time-out, short write)
    Stopped,         // the window asked the session to stop (closing, a signal)
    Stalled,         // no progress within the stall bound (silence, asking again, busy)
};
struct SessionResult {
    SessionOutcome outcome = SessionOutcome::None;
    SessionFailure failure = SessionFailure::None;
    bool dataSent = false; // the transfer had begun: the receiver's flash is no longer what it was
};

SessionResult GetSessionResult();
// A new session begins (Running); the previous result is dropped.
void BeginSessionResult();
// A newer session overtakes the last one, whose thread may still be in its
// last turn: its result (Failed, Stopped if it had none) is put aside for
// that thread to report.
void PutAsideSessionResult();
SessionResult SupersededSessionResult();
// The first result set for a running session counts; later ones are ignored.
void SetSessionResult(SessionOutcome outcome, SessionFailure failure = SessionFailure::None);
// A short English reason for a failure, for front ends and traces.
const char* SessionFailureText(SessionFailure failure);

// A chunk of the image may have reached the receiver.
void NoteDataSent();

// Counts every input report read from the receiver (version query, session,
// erase polling), so a front end can tell a silent receiver from a slow one.
uint64_t ReportsReceived();
void CountReportReceived();
