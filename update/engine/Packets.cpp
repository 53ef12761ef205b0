/*
 * Builds the receiver's frames and boot packets and writes them as HID reports. The firmware
 * senders share SendFrame, which picks by route and command between a boot write, a single report
 * and a run of small pieces; Write is the last step of them all and can refuse a report. Short and
 * firmware frames are assembled in the shared usb_send_packet, so two threads must not send at
 * once. Boot writes also depend on the address behind the link, which advances from call to call.
 */
#include "engine/Packets.h"

#include <cstring>

#include "common/Trace.h"
#include "engine/FirmwareImage.h"
#include "hid/Hid.h"

uint8_t usb_send_packet[64];
uint8_t usb_recv_packet[64];

void SwapBytes16(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    uint8_t t = b[0];
    b[0] = b[1];
    b[1] = t;
}

// Swaps the outer pair, then the inner: 11 22 33 44 becomes 44 33 22 11. Working on bytes, it
// needs no alignment of p.
void SwapBytes32(void* p) {
    auto* b = static_cast<uint8_t*>(p);
    uint8_t t = b[0];
    b[0] = b[3];
    b[3] = t;
    t = b[1];
    b[1] = b[2];
    b[2] = t;
}

namespace {

// The one way out to the device.
bool Write(const ReportLink& link, const uint8_t* data, uint8_t len) {
    if (link.hid == nullptr)
        return false;
    // Asked anew for each report, so a frame of several pieces can stop halfway. A link with no
    // closing function set skips the test.
    if (link.closing && link.closing()) {
        TRACE("closing: report not sent\n");
        return false;
    }
    return link.hid->WriteHid(data, len);
}

// Every report of the frame went out whole.
bool SendFrame(const ReportLink& link, uint8_t route, uint8_t cmd, const uint8_t* data, int32_t n,
               int* result);

void PutBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Shifts give the same bytes on any host: 0x08004000 is stored as 08 00 40 00.
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

} // namespace

// The length byte 5 counts the frame but not itself, hence 6 bytes written. RECV_FAIL with arg 0
// goes out as 05 00 1D 01 00 00.
int SendShortFrame(const ReportLink& link, uint8_t type, uint8_t arg) {
    std::memset(usb_send_packet, 0, sizeof usb_send_packet);
    usb_send_packet[0] = 5;
    usb_send_packet[1] = 0x00;
    usb_send_packet[2] = type;
    usb_send_packet[3] = 0x01;
    usb_send_packet[4] = 0x00;
    usb_send_packet[5] = arg;
    return Write(link, usb_send_packet, 6) ? 1 : 0;
}

int SendFirmwarePacket(const ReportLink& link, uint8_t route, uint8_t cmd, const uint8_t* data,
                       int32_t n) {
    // SendFrame changes this only for a frame sent as a single report, which is why FinishUpdate
    // can test its end command for 1.
    int result = -1;
    SendFrame(link, route, cmd, data, n, &result);
    return result;
}

namespace {

bool SendFrame(const ReportLink& link, uint8_t route, uint8_t cmd, const uint8_t* data, int32_t n,
               int* result) {
    *result = -1;
    // Keeps the frame inside packet: 7 bytes of framing plus 1017 of data fill its 1024 exactly.
    if (n > FIRMWARE_DATA_MAX) {
        TRACE("SendFirmwarePacket: %d data bytes do not fit\n", n);
        return false;
    }
    if (n < 0 || data == nullptr)
        n = 0;

    if (route == ROUTE_BOOT) {
        // The receiver takes 32 bytes per write. A short last chunk is padded
        // with the erased-flash value rather than stale bytes.
        uint8_t chunk[BOOT_CHUNK_SIZE];
        std::memset(chunk, 0xFF, sizeof chunk);
        std::memcpy(chunk, data, static_cast<std::size_t>(n < 32 ? n : 32));
        // Without an address to write to, nothing is sent.
        if (link.bootAddress == nullptr)
            return false;
        // The address moves on only past a chunk that went out whole.
        if (!Generate_BootCmdPacket(link, chunk, BOOT_CHUNK_SIZE, *link.bootAddress,
                                    link.bootLength, BOOT_WRITE, 0))
            return false;
        *link.bootAddress += BOOT_CHUNK_SIZE;
        return true;
    }

    uint8_t packet[FIRMWARE_PACKET_MAX];
    int32_t frameLen;
    packet[0] = 0x00;
    packet[1] = FIRMWARE_FRAME;
    if (n > 0) {
        // The body is the command, two length bytes and the data. For the 28-byte header: body 31
        // (1F 00), data length 28 (1C 00), whole frame 35 bytes.
        const int32_t bodyLen = n + 3;
        packet[2] = static_cast<uint8_t>(bodyLen);
        packet[3] = static_cast<uint8_t>(bodyLen >> 8);
        packet[4] = cmd;
        packet[5] = static_cast<uint8_t>(n);
        packet[6] = static_cast<uint8_t>(n >> 8);
        std::memcpy(packet + 7, data, static_cast<std::size_t>(n));
        frameLen = n + 7;
    } else {
        // With no data the body is the command alone, and the data length field is left out too.
        packet[2] = 0x01;
        packet[3] = 0x00;
        packet[4] = cmd;
        frameLen = 5;
    }

    if (route == ROUTE_FIRMWARE && cmd != SET_FIRMWARE_DATA) {
        TRACE("SendFirmwarePacket cmd %d\n", cmd);
        std::memset(usb_send_packet, 0, sizeof usb_send_packet);
        // Byte 0 of the report holds the length, which leaves 63 of the 64 bytes for the frame.
        const int32_t take = frameLen < 63 ? frameLen : 63;
        usb_send_packet[0] = static_cast<uint8_t>(frameLen);
        std::memcpy(usb_send_packet + 1, packet, static_cast<std::size_t>(take));
        const bool ok = Write(link, usb_send_packet, static_cast<uint8_t>(take + 1));
        if (ok)
            TRACE("WriteHid %d btye sucessful\n", take + 1);
        *result = ok ? 1 : 0;
        return ok;
    }

    if (route == ROUTE_FIRMWARE) {
        // Cuts the frame without regard to its fields. 32 data bytes make a 39-byte frame, just
        // one piece; 100 make 107 bytes, sent as 39, 39 and 29, each behind its own length byte.
        for (int32_t offset = 0; offset < frameLen; offset += FIRMWARE_PIECE_MAX) {
            const int32_t piece =
                frameLen - offset < FIRMWARE_PIECE_MAX ? frameLen - offset : FIRMWARE_PIECE_MAX;
            std::memset(usb_send_packet, 0, sizeof usb_send_packet);
            usb_send_packet[0] = static_cast<uint8_t>(piece);
            std::memcpy(usb_send_packet + 1, packet + offset, static_cast<std::size_t>(piece));
            // Pieces before this one may already be with the receiver, so a false here does not
            // mean that nothing arrived; the session code ends the session on it.
            if (!Write(link, usb_send_packet, static_cast<uint8_t>(piece + 1))) {
                TRACE("WriteHid error\n");
                return false;
            }
            TRACE("WriteHid %d btye sucessful\n", piece + 1);
        }
        return true;
    }
    // An unknown route sends nothing and counts as a failure.
    return false;
}

} // namespace

bool SendFirmwareHeader(const ReportLink& link, uint8_t route, const uint8_t* fileHeader) {
    uint8_t header[FIRMWARE_HEADER_SIZE];
    // Swapped in a copy, since the caller's bytes belong to the plan and are still read as
    // little-endian. Bytes 16 to 27 go out as they stand in the file.
    std::memcpy(header, fileHeader, sizeof header);
    for (int word = 0; word < 4; ++word)
        SwapBytes32(header + word * 4);
    int result = -1;
    return SendFrame(link, route, SET_FIRMWARE_HEADER, header, FIRMWARE_HEADER_SIZE, &result);
}

bool SendFirmwareData(const ReportLink& link, uint8_t route, const uint8_t* data, int32_t n) {
    // Not looked at: it stays -1 for data frames, and the returned bool tells whether the write
    // succeeded.
    int result = -1;
    return SendFrame(link, route, SET_FIRMWARE_DATA, data, n, &result);
}

int Generate_BootCmdPacket(const ReportLink& link, const uint8_t* data, uint32_t len,
                           uint32_t address, uint32_t length, uint16_t cmd, uint16_t arg) {
    if (data == nullptr)
        len = 0;
    // Caps the data at 40 bytes so that the copy below stays within the 64-byte packet.
    if (len > 64 - BOOT_HEADER_SIZE)
        len = 64 - BOOT_HEADER_SIZE;
    uint8_t packet[64] = {};
    static const uint8_t lead[8] = {
        BOOT_PACKET_LEAD, 0x00, BOOT_FRAME, 0x23, 0x00, 0x00, 0x20, 0x00};
    std::memcpy(packet, lead, sizeof lead);
    PutBE16(packet + 8, cmd);
    PutBE16(packet + 10, arg);
    // Written after the cap, so the field matches the bytes that follow. It is the size of this
    // packet's data, while length below is that of the whole section. Bytes 14 and 15 keep their
    // zero from the initialiser.
    PutBE16(packet + 12, static_cast<uint16_t>(len));
    PutBE32(packet + 16, length);
    PutBE32(packet + 20, address);
    if (len > 0)
        std::memcpy(packet + BOOT_HEADER_SIZE, data, len);
    TRACE("Generate_BootCmdPacket send:\n");
    TRACE_BYTES(packet, BOOT_HEADER_SIZE + len);
    // Only the filled part is written: a 32-byte boot write is 56 bytes long, a command without
    // data 24.
    return Write(link, packet, static_cast<uint8_t>(BOOT_HEADER_SIZE + len)) ? 1 : 0;
}
