// The conversation with the receiver: the version query and the update
// session as the receiver leads it. Runs on the worker threads
// (SessionThreads.h); reaches the window only through g_pUpdateDlg. Its other
// jobs have their own files: the outcome (SessionResult.h), the reading loop
// (ReadingLoop.h) and the erase polling (ErasePolling.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/ErasePolling.h"
#include "engine/FirmwareImage.h"
#include "engine/Packets.h"
#include "engine/SessionResult.h"

constexpr int32_t UPD_START = 1; // file confirmed, header sent, first data request awaited
constexpr int32_t UPD_DATA = 2;  // chunks going out
constexpr int32_t UPD_END = 4;   // no transfer running

constexpr uint32_t READ_TIMEOUT_TRANSFER_MS = 10;

extern std::atomic<int32_t> g_UpdateState;
extern std::atomic<int32_t> g_bUpdateOver;   // 1 while no session runs or once it must end
extern std::atomic<int32_t> g_bTransferring; // from the confirmed file to the end of the session
extern std::atomic<uint32_t> cur_devVersion;

// One received frame (usb_recv_packet + 1, 63 bytes).
void OnRecvPacket(const uint8_t* frame);
// The body of a received firmware frame (frame + 4).
void OnFirmwareFrame(const uint8_t* body);
// Asks for the image, checks it whole, asks for its confirmation and sends
// its header. False when no transfer began: nothing of the image was sent.
bool GetUpdateFileName();
void FinishUpdate();
void ReportUpdateFailure(SessionFailure why = SessionFailure::ReceiverRefused);
// Why a session broke off where a report did not go out or no answer could
// be awaited: the receiver is gone, the window is closing, or else the
// system refused the report.
SessionFailure InterruptedSessionFailure();
void StopUpdate();
// m_SectionVersion, m_SectionAddress, m_SectionLength from words 0, 1, 2.
void LoadSectionHeader(const uint8_t* header);

// Clears the session state at start-up.
void ResetSessionState();
// Clears what a session before may have left (state, ledger, plan, offsets)
// as an update session starts, on its worker.
void BeginSessionState();
