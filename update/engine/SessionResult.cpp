/*
 * Keeps the running session's result and the one put aside when a newer session overtakes it, both
 * under one mutex, so a reader gets outcome, failure and dataSent as one consistent copy.
 * BeginSessionResult opens a result as Running and SetSessionResult settles it once.
 * PutAsideSessionResult must run before BeginSessionResult, which overwrites the old result. The
 * report counter is atomic and needs no lock.
 */
#include "engine/SessionResult.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_resultLock;
SessionResult g_result;     // guarded by g_resultLock
SessionResult g_superseded; // guarded by g_resultLock
std::atomic<uint64_t> g_reportsReceived{0};

} // namespace

void PutAsideSessionResult() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    g_superseded = g_result;
    if (g_superseded.outcome == SessionOutcome::Running) {
        g_superseded.outcome = SessionOutcome::Failed;
        g_superseded.failure = SessionFailure::Stopped;
    }
}

SessionResult SupersededSessionResult() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    return g_superseded;
}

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
    // The session's thread ends with a catch-all Failed, Stopped; after DeviceGone, say, that call
    // changes nothing. Before BeginSessionResult the outcome is None, and the call is ignored too.
    if (g_result.outcome != SessionOutcome::Running)
        return;
    g_result.outcome = outcome;
    g_result.failure = outcome == SessionOutcome::Failed ? failure : SessionFailure::None;
}

void NoteDataSent() {
    std::lock_guard<std::mutex> hold(g_resultLock);
    // Not tied to Running: a result already settled still gains the flag, which stays until
    // BeginSessionResult.
    g_result.dataSent = true;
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
        return "the image was refused by its check";
    case SessionFailure::ReceiverRefused:
        return "the receiver refused the update";
    case SessionFailure::EraseFailed:
        return "the receiver could not erase its flash";
    case SessionFailure::EndedEarly:
        return "the receiver ended the update before all data was sent";
    case SessionFailure::DeviceGone:
        return "the receiver was unplugged";
    case SessionFailure::WriteRefused:
        return "a report to the receiver did not go out whole";
    case SessionFailure::Stopped:
        return "the update was stopped";
    case SessionFailure::Stalled:
        return "the receiver made no progress for too long";
    }
    return "unknown";
}

uint64_t ReportsReceived() {
    return g_reportsReceived.load();
}

void CountReportReceived() {
    // Never reset here, so a reader compares two readings to see whether reports still arrive.
    ++g_reportsReceived;
}
