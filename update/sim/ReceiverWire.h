// The receiver's side of the wire: report ids, frame types, firmware commands
// and boot packet fields, as the receiver sees them. Kept apart from the
// update engine's own frame code on purpose, so that a fault in one cannot
// hide the same fault in the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr std::size_t kReportSize = 64;
constexpr uint8_t kOutputReportId = 0x81;
// Input reports start with this id; the tool does not look at it.
constexpr uint8_t kInputReportId = 0x81;

// Frame types.
constexpr uint8_t kTypeFlashReply = 0x14;
constexpr uint8_t kTypeFirmwareFrame = 0x16;
constexpr uint8_t kTypeBootFrame = 0x17;
constexpr uint8_t kTypeVerifyOk = 0x19;
constexpr uint8_t kTypeUpdateRequest = 0x1A;
constexpr uint8_t kTypeRecvFail = 0x1D;

// Commands of firmware frames.
constexpr uint8_t kCmdSetFirmwareData = 0x00;
constexpr uint8_t kCmdSetFirmwareHeader = 0x01;
constexpr uint8_t kCmdSetFirmwareEnd = 0x02;
constexpr uint8_t kCmdGetFirmwareVersion = 0x04;
constexpr uint8_t kCmdReqFirmwareData = 0x14;
constexpr uint8_t kCmdUpdateFail15 = 0x15;
constexpr uint8_t kCmdUpdateFail18 = 0x18;
// Command byte of the receiver's answer to a boot packet. The tool reads the
// answer by its status and echoed boot command; this byte only has to be one
// the tool's session ignores.
constexpr uint8_t kCmdBootAnswer = 0x17;

// FLASH_REPLY body byte that ends the session as a success.
constexpr uint8_t kFlashReplyDone = 0x32;

// Boot packets.
constexpr std::size_t kBootHeaderSize = 24;
constexpr uint8_t kBootPacketHead[8] = {0x37, 0x00, 0x17, 0x23, 0x00, 0x00, 0x20, 0x00};
constexpr uint16_t kBootWrite = 3;
constexpr uint16_t kBootErase = 4;
constexpr std::size_t kBootWriteData = 32;
constexpr uint32_t kEraseUnit = 0x8000;
constexpr uint16_t kBootStatusDone = 0x0000;
constexpr uint16_t kBootStatusError = 0x0001;
constexpr uint16_t kBootStatusBusy = 0x0010;

// Frames the tool splits travel in pieces of at most this many frame bytes.
constexpr std::size_t kMaxPiece = 39;
constexpr std::size_t kMaxChunk = 32;
constexpr std::size_t kFirmwareHeaderSize = 28;

// A RECV_FAIL short frame as written (report id first): not a "message".
inline bool IsRecvFailReport(const uint8_t* r, std::size_t n) {
    return n >= 7 && r[0] == kOutputReportId && r[1] == 5 && r[2] == 0 && r[3] == kTypeRecvFail;
}

inline uint16_t LoadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint16_t LoadBe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t LoadBe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

} // namespace sim
