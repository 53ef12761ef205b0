// The capture file: every exchange of a session between the program and its
// HID platform, one event a line, so that a person can read and diff it and a
// replay can play the device back.
//
//   velmor-hid-capture 1
//   # comment
//   0.000012 usb-list 1209:320c 1d6b:0002
//   0.000130 hid-list 1209:320c:/dev/hidraw0
//   0.000201 open /dev/hidraw0 rw h1
//   0.000230 close h1
//   0.000301 open /dev/hidraw1 rw denied
//   0.001003 write h2 ok 81550a...
//   0.001420 read h3 64 200 ok 01aa55...
//   0.201900 read h3 64 200 timeout
//   0.300000 register on ok
//   0.310000 removal /dev/hidraw0
//   0.320000 note prompt Firmware upgraded successful!
//
// The first field is the time since recording began, in seconds with six
// decimals (a steady clock, never going backwards). Paths are one token: a
// space, '%' and anything outside printable ASCII are written %XX, and an
// empty path is "-". Report
// bytes are contiguous lower-case hex. A note's text is the rest of its line,
// with '%' and control characters written %XX. Handles are numbered h1, h2,
// ... in the order they were opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hid/HidPlatform.h"

namespace capture {

constexpr int kFormatVersion = 1;
constexpr const char* kMagic = "velmor-hid-capture";
// Bounds on outside input, far above anything a session produces.
constexpr std::size_t kMaxReportBytes = 16384; // hidraw's largest buffer
constexpr std::size_t kMaxLineLength = 64 * 1024;

enum class EventKind {
    UsbList,  // usb
    HidList,  // hid
    Open,     // path, access; handle on success, else openError
    Close,    // handle
    Write,    // handle, status, bytes
    Read,     // handle, maxBytes, timeoutMs, status, bytes (status Ok only)
    Register, // on, ok
    Arrival,  // path
    Removal,  // path
    Note,     // key, text: what the program noted about the session
};

struct Event {
    uint64_t timeUs = 0;
    EventKind kind = EventKind::Note;
    std::size_t line = 0; // where it stood in the file (0 when not parsed)

    std::vector<UsbDeviceIds> usb;
    std::vector<HidInterface> hid;
    std::string path;
    HidAccess access = HidAccess::ReadWrite;
    HidOpenError openError = HidOpenError::None;
    uint32_t handle = 0;
    HidIoStatus status = HidIoStatus::Ok;
    std::vector<uint8_t> bytes;
    uint32_t maxBytes = 0;
    uint32_t timeoutMs = 0;
    bool on = false;
    bool ok = false;
    std::string key;
    std::string text;
};

struct Capture {
    int version = kFormatVersion;
    std::vector<Event> events;

    // The text of the first note with this key; empty when there is none.
    std::string NoteText(std::string_view key) const;
    std::vector<std::string> NoteTexts(std::string_view key) const;
};

// The first line of every capture.
std::string HeaderLine();
// One event as its line, without the line end.
std::string FormatEvent(const Event& event);

// Parses a whole capture. On failure returns false and sets *error to
// "line N: what is wrong"; never throws on any input.
bool ParseCapture(std::string_view text, Capture* out, std::string* error);
// Reads and parses a file; errors start with the file's name.
bool LoadCapture(const std::string& path, Capture* out, std::string* error);

std::string ToHex(const uint8_t* data, std::size_t n);
inline std::string ToHex(const std::vector<uint8_t>& bytes) {
    return ToHex(bytes.data(), bytes.size());
}

} // namespace capture
