// Frames and packets of the receiver protocol. Every report passes through
// usb_send_packet / usb_recv_packet; CHid puts the report id in front.
//
// Frame: 00, type, body length L (2 bytes little-endian), L body bytes.
// Firmware frame body: command, [data length n (2 bytes LE), n data bytes].
// Boot packet: 37 00 17 23 00 00 20 00, then a big-endian boot header
// (command, argument, data length, 0, length, address) and the data.
#pragma once

#include <cstdint>
#include <functional>

class CHid;

// Frame types.
constexpr uint8_t FLASH_REPLY = 0x14;
constexpr uint8_t FIRMWARE_FRAME = 0x16;
constexpr uint8_t BOOT_FRAME = 0x17;
constexpr uint8_t VERIFY_OK = 0x19;
constexpr uint8_t UPDATE_REQUEST = 0x1A;
constexpr uint8_t RECV_FAIL = 0x1D;

// Firmware frame commands.
constexpr uint8_t SET_FIRMWARE_DATA = 0x00;
constexpr uint8_t SET_FIRMWARE_HEADER = 0x01;
constexpr uint8_t SET_FIRMWARE_END = 0x02;
constexpr uint8_t GET_FIRMWARE_VERSION = 0x04;
constexpr uint8_t REQ_FIRMWARE_DATA = 0x14;
constexpr uint8_t UPDATE_FAIL_15 = 0x15;
constexpr uint8_t UPDATE_FAIL_18 = 0x18;

// FLASH_REPLY body byte 0 that ends a session as a success.
constexpr uint8_t FLASH_REPLY_DONE = 0x32;

// Boot commands and answers.
constexpr uint16_t BOOT_WRITE = 3;
constexpr uint16_t BOOT_ERASE = 4;
constexpr uint16_t BOOT_STATUS_DONE = 0x0000;
constexpr uint16_t BOOT_STATUS_ERROR = 0x0001;
constexpr uint16_t BOOT_STATUS_BUSY = 0x0010;
constexpr uint8_t BOOT_PACKET_LEAD = 0x37;
constexpr uint32_t BOOT_HEADER_SIZE = 24;
constexpr uint32_t BOOT_CHUNK_SIZE = 32;

// Routes of SendFirmwarePacket.
constexpr uint8_t ROUTE_FIRMWARE = 0x97;
constexpr uint8_t ROUTE_BOOT = 0x98;

constexpr int32_t FIRMWARE_PIECE_MAX = 39;    // frame bytes per data report
constexpr int32_t FIRMWARE_PACKET_MAX = 1024; // the local frame buffer
constexpr int32_t FIRMWARE_DATA_MAX = FIRMWARE_PACKET_MAX - 7;

// The engine's two report buffers: one worker uses them at a time.
extern uint8_t usb_send_packet[64];
extern uint8_t usb_recv_packet[64];

// Where the reports of a frame go. A frame is checked against closing
// before each report: once a close has begun nothing new goes out, since a
// write may block for the system's write time-out, and the user who asked
// to quit must not wait for a conversation that is being given up.
struct ReportLink {
    CHid* hid = nullptr; // none: nothing goes out
    std::function<bool()> closing;
    // ROUTE_BOOT: the flash address of the next boot write, and the section
    // length every boot write carries.
    uint32_t* bootAddress = nullptr;
    uint32_t bootLength = 0;
};

// Short frame 00 type 01 00 arg behind length byte 5; the result of WriteHid.
int SendShortFrame(const ReportLink& link, uint8_t type, uint8_t arg);

// A firmware frame with command cmd and n data bytes (n <= 0: no data).
// ROUTE_FIRMWARE and cmd != 0: one report; the result of WriteHid.
// ROUTE_FIRMWARE and SET_FIRMWARE_DATA: reports of at most 39 frame bytes.
// ROUTE_BOOT: a BOOT_WRITE of the chunk at *link.bootAddress, which then
// grows by 32 if the write went out. Every result but the first case is -1;
// so is a refused n > 1017. Nothing is written once the link is closing.
int SendFirmwarePacket(const ReportLink& link, uint8_t route, uint8_t cmd, const uint8_t* data,
                       int32_t n);

// SET_FIRMWARE_HEADER with the 28 header bytes, words 0 to 3 big-endian.
// Both return true when every report of the frame went out whole; a boot
// write's address moves on only then.
bool SendFirmwareHeader(const ReportLink& link, uint8_t route, const uint8_t* header);
bool SendFirmwareData(const ReportLink& link, uint8_t route, const uint8_t* data, int32_t n);

// Builds a boot packet with len data bytes (data may be null: len counts as
// 0) and writes its first 24 + len bytes; the result of WriteHid.
int Generate_BootCmdPacket(const ReportLink& link, const uint8_t* data, uint32_t len,
                           uint32_t address, uint32_t length, uint16_t cmd, uint16_t arg);

// Reverse 2 or 4 bytes in place.
void SwapBytes16(void* p);
void SwapBytes32(void* p);
