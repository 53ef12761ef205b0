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

// One received frame (usb_recv_packet + 1, 63 bytes).
void OnRecvPacket(const uint8_t* frame);
// The body of a received firmware frame (frame + 4).
void OnFirmwareFrame(const uint8_t* body);
// Asks for the image and its confirmation and sends its header.
bool GetUpdateFileName();
void FinishUpdate();
void ReportUpdateFailure();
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
