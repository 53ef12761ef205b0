// Output reports written out byte by byte, the way the tool puts them on the
// wire, and readers for the receiver's answers. Deliberately not built from
// the receiver's own wire helpers.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace hand {

using Bytes = std::vector<uint8_t>;

// Pads to a 64-byte report.
inline Bytes Wire(std::initializer_list<uint8_t> head) {
    Bytes r(head);
    r.resize(64, 0);
    return r;
}

inline Bytes UpdateRequest() {
    return Wire({0x81, 0x05, 0x00, 0x1A, 0x01, 0x00, 0x00});
}
inline Bytes RecvFail() {
    return Wire({0x81, 0x05, 0x00, 0x1D, 0x01, 0x00, 0x00});
}
inline Bytes End() {
    return Wire({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x02});
}
inline Bytes VersionQuery() {
    return Wire({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x04});
}

inline Bytes Chunk(const uint8_t* data, std::size_t n) {
    Bytes r = Wire({0x81, static_cast<uint8_t>(n + 7), 0x00, 0x16, static_cast<uint8_t>(n + 3),
                    0x00, 0x00, static_cast<uint8_t>(n), 0x00});
    for (std::size_t i = 0; i < n; ++i)
        r[9 + i] = data[i];
    return r;
}

// The header as the tool sends it: words 0 to 3 byte-reversed, 4 to 6 as stored.
inline Bytes Header(const uint8_t* header28) {
    Bytes r = Wire({0x81, 0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00});
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            r[9 + 4 * w + b] = header28[4 * w + 3 - b];
    for (int i = 16; i < 28; ++i)
        r[9 + i] = header28[i];
    return r;
}

inline void PutBe(Bytes& r, std::size_t at, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        r[at + i] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
}

// A boot packet: 37 00 17 23 00 00 20 00, command, argument 0, data length,
// 0, length, address (all big-endian), data.
inline Bytes Boot(uint16_t cmd, uint32_t length, uint32_t address, const uint8_t* data = nullptr,
                  std::size_t n = 0) {
    Bytes r = Wire({0x81, 0x37, 0x00, 0x17, 0x23, 0x00, 0x00, 0x20, 0x00});
    PutBe(r, 9, cmd, 2);
    PutBe(r, 13, static_cast<uint32_t>(n), 2);
    PutBe(r, 17, length, 4);
    PutBe(r, 21, address, 4);
    for (std::size_t i = 0; i < n; ++i)
        r[25 + i] = data[i];
    return r;
}
inline Bytes Erase(uint32_t roundedLength, uint32_t address) {
    return Boot(4, roundedLength, address);
}
// A BOOT_WRITE always carries 32 bytes; a short last piece is padded with 0xFF.
inline Bytes BootWrite(uint32_t sectionLength, uint32_t address, const uint8_t* data,
                       std::size_t n) {
    uint8_t chunk[32];
    for (std::size_t i = 0; i < 32; ++i)
        chunk[i] = i < n ? data[i] : 0xFF;
    return Boot(3, sectionLength, address, chunk, 32);
}

// Answers: input report = report id, length byte, frame.
template <class R> bool Is(const R& r, std::initializer_list<uint8_t> lengthAndFrame) {
    std::size_t i = 1;
    for (uint8_t b : lengthAndFrame)
        if (r[i++] != b)
            return false;
    return true;
}
template <class R> bool IsVerifyOk(const R& r) {
    return Is(r, {0x05, 0x00, 0x19});
}
template <class R> bool IsDataRequest(const R& r) {
    return Is(r, {0x05, 0x00, 0x16, 0x01, 0x00, 0x14});
}
template <class R> bool IsFail(const R& r, uint8_t cmd) {
    return Is(r, {0x05, 0x00, 0x16, 0x01, 0x00, cmd});
}
template <class R> bool IsFlashReply32(const R& r) {
    return Is(r, {0x05, 0x00, 0x14, 0x01, 0x00, 0x32});
}
// Boot answer: status at frame bytes 5 and 6, echoed command at 7 and 8, big-endian.
template <class R> bool IsBootAnswer(const R& r, uint16_t status) {
    return r[2] == 0x00 && r[3] == 0x16 && r[7] == (status >> 8) && r[8] == (status & 0xFF) &&
           r[9] == 0x00 && r[10] == 0x04 && r[6] != 0x14;
}
template <class R> uint32_t VersionOf(const R& r) {
    return static_cast<uint32_t>(r[9]) | r[10] << 8 | r[11] << 16 |
           static_cast<uint32_t>(r[12]) << 24;
}

} // namespace hand
