/*
 * Converts a HID capture between its text form and a list of events. FormatEvent writes one event
 * as a line; ParseCapture reads a whole text, checking the raw bytes of each line, splitting it
 * with Tokens and letting ParseEventFields fill the event by its keyword. The escaping, the words
 * and the field order are spelled out once for each direction, so both must change together. A
 * parse error travels as a thrown Failure up to ParseCapture, which adds the line number. The last
 * time and the handles in use carry over from line to line.
 */
#include "hid/capture/HidCapture.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace capture {

namespace {

const char kHexDigits[] = "0123456789abcdef";

// Takes both cases, because escapes are written in upper case and report bytes in lower case. -1
// marks any other character and must be ruled out before digits are combined.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Writes two digits for every byte, which Unescape counts on: a space becomes %20. c is unsigned
// so that c >> 4 stays within 0 to 15 for bytes above 0x7F too.
void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += "0123456789ABCDEF"[c >> 4];
    out += "0123456789ABCDEF"[c & 15];
}

// Paths are one token: only printable ASCII other than space and '%' stays.
// An empty path is "-" (and a path "-" is "%2D").
std::string EscapePath(const std::string& path) {
    if (path.empty())
        return "-";
    if (path == "-")
        return "%2D";
    std::string out;
    for (unsigned char c : path) {
        if (c > 0x20 && c < 0x7F && c != '%')
            out += static_cast<char>(c);
        else
            AppendEscaped(out, c);
    }
    return out;
}

// A note keeps its spaces and UTF-8; a space at its end is escaped so that
// an editor that trims lines does not change it.
std::string EscapeText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool lastSpace = c == ' ' && i + 1 == text.size();
        // '%' itself is escaped, or Unescape would take it for the start of an escape. Escaping
        // the control characters keeps a note with line breaks on one line.
        if (c < 0x20 || c == 0x7F || c == '%' || lastSpace)
            AppendEscaped(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Undoes EscapePath and EscapeText, except for the '-' of an empty path, which ParsePath handles.
// On false, *out holds only the part decoded before the bad escape.
bool Unescape(std::string_view in, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            *out += in[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%2D" i is 1 and 1 + 2 is below the size 4,
        // while "a%2" has size 3 and is refused.
        if (i + 2 >= in.size())
            return false;
        const int hi = HexValue(in[i + 1]);
        const int lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

const char* AccessName(HidAccess a) {
    switch (a) {
    case HidAccess::Read:
        return "r";
    case HidAccess::Write:
        return "w";
    case HidAccess::ReadWrite:
        break;
    }
    return "rw";
}

// These words are the ones ParseStatus accepts; a new status needs an entry in both.
const char* StatusName(HidIoStatus s) {
    switch (s) {
    case HidIoStatus::Ok:
        return "ok";
    case HidIoStatus::Timeout:
        return "timeout";
    case HidIoStatus::Gone:
        return "gone";
    case HidIoStatus::Error:
        break;
    }
    return "error";
}

const char* OpenErrorName(HidOpenError e) {
    switch (e) {
    case HidOpenError::NotFound:
        return "not-found";
    case HidOpenError::PermissionDenied:
        return "denied";
    case HidOpenError::None: // a failed open always says why; None is not one
    case HidOpenError::Other:
        break;
    }
    return "other";
}

// The zero padding makes this nine characters for any ids, 0x5 and 0x10 giving 0005:0010. The
// parser finds the path of a hid-list entry by that fixed width.
std::string IdsText(uint16_t vid, uint16_t pid) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04x:%04x", vid, pid);
    return buf;
}

// ---------------------------------------------------------------------------
// Parsing

struct Failure {
    std::string what;
};

// Splits one line at spaces and tabs, from left to right. The views it returns point into the
// caller's text, so whatever outlives that text has to be copied, as the event fields are.
class Tokens {
public:
    explicit Tokens(std::string_view line) : m_line(line) {}

    bool AtEnd() {
        Skip();
        return m_pos >= m_line.size();
    }
    // what names the field in the error when the line has ended. A returned token is never empty,
    // so callers may look at its first character.
    std::string_view Next(const char* what) {
        Skip();
        if (m_pos >= m_line.size())
            throw Failure{std::string("missing ") + what};
        const std::size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t')
            ++m_pos;
        return m_line.substr(start, m_pos - start);
    }
    // Everything after one separator following the last token.
    std::string_view Rest() {
        // Steps over a single separator, so a note that begins with spaces keeps them. At the end
        // of the line there is nothing to step over, and the result is empty.
        if (m_pos < m_line.size())
            ++m_pos;
        return m_line.substr(m_pos);
    }
    void End(const char* after) {
        if (!AtEnd())
            throw Failure{"unexpected '" + std::string(Next("")) + "' after " + after};
    }

private:
    void Skip() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t'))
            ++m_pos;
    }
    std::string_view m_line;
    std::size_t m_pos = 0;
};

// Limits what an error message quotes: of a longer token only the first 40 bytes are shown.
std::string Quoted(std::string_view s) {
    if (s.size() > 40)
        return "'" + std::string(s.substr(0, 40)) + "...'";
    return "'" + std::string(s) + "'";
}

// Gives microseconds by reading the digits on both sides of the point as one number. That works
// because exactly six decimals are required: "12.345678" gives 12345678.
uint64_t ParseTime(std::string_view t) {
    const std::size_t dot = t.find('.');
    // At most ten digits of seconds and six decimals make sixteen digits, which fit in 64 bits, so
    // the sum below cannot overflow.
    if (dot == std::string_view::npos || dot == 0 || dot > 10 || t.size() - dot - 1 != 6)
        throw Failure{"expected a time like 12.345678, found " + Quoted(t)};
    uint64_t value = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i == dot)
            continue;
        if (t[i] < '0' || t[i] > '9')
            throw Failure{"expected a time like 12.345678, found " + Quoted(t)};
        value = value * 10 + static_cast<uint64_t>(t[i] - '0');
    }
    return value;
}

uint32_t ParseNumber(std::string_view t, const char* what) {
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character that is no digit, so only the comparison with end
    // refuses "12x". A value above 4294967295 is reported through ec.
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || t[0] == '+')
        throw Failure{std::string("expected ") + what + ", found " + Quoted(t)};
    return v;
}

// Four hex digits, checked by the caller.
uint16_t ParseId(std::string_view t) {
    uint16_t v = 0;
    // Each digit moves the earlier ones up by four bits: "320c" goes through 0x3, 0x32 and 0x320
    // to 0x320c.
    for (char c : t)
        v = static_cast<uint16_t>(v * 16 + HexValue(c));
    return v;
}

// Looks at the first nine characters only. What may follow depends on the event, so the caller
// checks the rest of the token.
void ParseIds(std::string_view t, uint16_t* vid, uint16_t* pid) {
    auto hex4 = [](std::string_view s) {
        if (s.size() != 4)
            return false;
        for (char c : s)
            if (HexValue(c) < 0)
                return false;
        return true;
    };
    if (t.size() < 9 || t[4] != ':' || !hex4(t.substr(0, 4)) || !hex4(t.substr(5, 4)))
        throw Failure{"expected vendor:product ids like 1209:320c, found " + Quoted(t)};
    *vid = ParseId(t.substr(0, 4));
    *pid = ParseId(t.substr(5, 4));
}

std::string ParsePath(std::string_view t) {
    std::string path;
    if (t == "-")
        return path;
    if (t.empty() || !Unescape(t, &path))
        throw Failure{"bad path " + Quoted(t) + " (a '%' must be followed by two hex digits)"};
    return path;
}

// Two digits make a byte, high digit first: "0aff" gives 0x0a and 0xff. An empty report is written
// as '-', because an empty token would look like a missing field.
std::vector<uint8_t> ParseHex(std::string_view t) {
    std::vector<uint8_t> bytes;
    if (t == "-")
        return bytes;
    if (t.size() % 2 != 0)
        throw Failure{"odd number of hex digits in the report (" + std::to_string(t.size()) + ")"};
    // Comes before the reserve, so the length of a token cannot ask for more than the permitted
    // report size.
    if (t.size() / 2 > kMaxReportBytes)
        throw Failure{"report longer than " + std::to_string(kMaxReportBytes) + " bytes"};
    bytes.reserve(t.size() / 2);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        const int hi = HexValue(t[i]), lo = HexValue(t[i + 1]);
        // The column counts from 1 within the hex token, not within the line: a bad digit in the
        // second byte is reported at column 3.
        if (hi < 0 || lo < 0)
            throw Failure{"bad hex digit in the report at column " + std::to_string(i + 1) +
                          " of " + Quoted(t.substr(i, 2))};
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

HidIoStatus ParseStatus(std::string_view t) {
    if (t == "ok")
        return HidIoStatus::Ok;
    if (t == "timeout")
        return HidIoStatus::Timeout;
    if (t == "gone")
        return HidIoStatus::Gone;
    if (t == "error")
        return HidIoStatus::Error;
    throw Failure{"expected ok, timeout, gone or error, found " + Quoted(t)};
}

uint32_t ParseHandleName(std::string_view t) {
    if (t.size() < 2 || t[0] != 'h')
        throw Failure{"expected a handle like h1, found " + Quoted(t)};
    const uint32_t n = ParseNumber(t.substr(1), "a handle like h1");
    // Zero is kept out because FormatEvent takes a handle of 0 to mean an open that failed.
    if (n == 0)
        throw Failure{"handles count from h1, found " + Quoted(t)};
    return n;
}

// What the parser knows of the handles so far, so that a capture that uses a
// handle it never opened is refused where it goes wrong.
struct Handles {
    // Opened and not yet closed; only these may be used.
    std::set<uint32_t> open;
    // Every handle opened so far. Nothing is erased here, which lets Use tell a closed handle from
    // one that was never opened.
    std::set<uint32_t> seen;

    uint32_t Use(std::string_view t) {
        const uint32_t h = ParseHandleName(t);
        if (!open.count(h))
            throw Failure{"handle " + std::string(t) +
                          (seen.count(h) ? " is used after its close" : " was never opened")};
        return h;
    }
};

// Fills in everything but the line and the time, which the caller sets. Each branch reads its
// fields in the order FormatEvent writes them, and the branches with a fixed number of fields
// finish with End, so that a surplus token is refused.
void ParseEventFields(std::string_view word, Tokens& tok, Event& e, Handles& handles) {
    if (word == "usb-list") {
        e.kind = EventKind::UsbList;
        while (!tok.AtEnd()) {
            UsbDeviceIds ids;
            const std::string_view t = tok.Next("ids");
            ParseIds(t, &ids.vendorId, &ids.productId);
            // ParseIds accepts a longer token for the sake of hid-list; here nothing may follow
            // the ids.
            if (t.size() != 9)
                throw Failure{"expected vendor:product ids like 1209:320c, found " + Quoted(t)};
            e.usb.push_back(ids);
        }
    } else if (word == "hid-list") {
        e.kind = EventKind::HidList;
        while (!tok.AtEnd()) {
            const std::string_view t = tok.Next("interface");
            HidInterface itf;
            ParseIds(t, &itf.vendorId, &itf.productId);
            // Nine characters of ids, a ':' at index 9 and at least one character of path. Any
            // later ':' belongs to the path, since the split goes by position.
            if (t.size() < 11 || t[9] != ':')
                throw Failure{"expected an interface like 1209:320c:/dev/hidraw0, found " +
                              Quoted(t)};
            itf.path = ParsePath(t.substr(10));
            e.hid.push_back(std::move(itf));
        }
    } else if (word == "open") {
        e.kind = EventKind::Open;
        e.path = ParsePath(tok.Next("path"));
        const std::string_view a = tok.Next("access (r, w or rw)");
        if (a == "r")
            e.access = HidAccess::Read;
        else if (a == "w")
            e.access = HidAccess::Write;
        else if (a == "rw")
            e.access = HidAccess::ReadWrite;
        else
            throw Failure{"expected access r, w or rw, found " + Quoted(a)};
        // One field holds either outcome: the name of the new handle, or a word for why the open
        // failed.
        const std::string_view r = tok.Next("result (a handle or not-found, denied, other)");
        if (r == "not-found") {
            e.openError = HidOpenError::NotFound;
        } else if (r == "denied") {
            e.openError = HidOpenError::PermissionDenied;
        } else if (r == "other") {
            e.openError = HidOpenError::Other;
        } else {
            e.handle = ParseHandleName(r);
            // Tested against seen and not open, so a number stays taken after its close and every
            // successful open needs a new one.
            if (!handles.seen.insert(e.handle).second)
                throw Failure{"handle " + std::string(r) + " is opened twice"};
            handles.open.insert(e.handle);
        }
        tok.End("the open's result");
    } else if (word == "close") {
        e.kind = EventKind::Close;
        e.handle = handles.Use(tok.Next("handle"));
        // From here on any use of the handle, a second close included, fails in Use.
        handles.open.erase(e.handle);
        tok.End("the handle");
    } else if (word == "write") {
        e.kind = EventKind::Write;
        e.handle = handles.Use(tok.Next("handle"));
        e.status = ParseStatus(tok.Next("status"));
        // A write has its bytes whatever the status was, unlike a read.
        e.bytes = ParseHex(tok.Next("report bytes"));
        tok.End("the report bytes");
    } else if (word == "read") {
        e.kind = EventKind::Read;
        e.handle = handles.Use(tok.Next("handle"));
        e.maxBytes = ParseNumber(tok.Next("buffer size"), "a buffer size");
        e.timeoutMs = ParseNumber(tok.Next("time-out"), "a time-out in ms");
        e.status = ParseStatus(tok.Next("status"));
        // Only a read that succeeded has a bytes field; after any other status the line must end.
        if (e.status == HidIoStatus::Ok) {
            e.bytes = ParseHex(tok.Next("report bytes"));
            // HidHandle::Read copies at most the size asked for, so a longer report contradicts
            // its own line.
            if (e.bytes.size() > e.maxBytes)
                throw Failure{"a read of at most " + std::to_string(e.maxBytes) + " bytes got " +
                              std::to_string(e.bytes.size())};
        }
        tok.End(e.status == HidIoStatus::Ok ? "the report bytes" : "the status");
    } else if (word == "register") {
        e.kind = EventKind::Register;
        const std::string_view on = tok.Next("on or off");
        if (on != "on" && on != "off")
            throw Failure{"expected on or off, found " + Quoted(on)};
        const std::string_view ok = tok.Next("ok or failed");
        if (ok != "ok" && ok != "failed")
            throw Failure{"expected ok or failed, found " + Quoted(ok)};
        e.on = on == "on";
        e.ok = ok == "ok";
        tok.End("the result");
    } else if (word == "arrival" || word == "removal") {
        e.kind = word == "arrival" ? EventKind::Arrival : EventKind::Removal;
        e.path = ParsePath(tok.Next("path"));
        tok.End("the path");
    } else if (word == "note") {
        e.kind = EventKind::Note;
        const std::string_view key = tok.Next("key");
        for (char c : key)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
                throw Failure{"a note key is lower-case letters, digits and '-', found " +
                              Quoted(key)};
        e.key = std::string(key);
        // Rest and not Next, because the text may contain spaces or be empty.
        const std::string_view rest = tok.Rest();
        if (!Unescape(rest, &e.text))
            throw Failure{"bad note text (a '%' must be followed by two hex digits)"};
    } else {
        throw Failure{"unknown event " + Quoted(word)};
    }
}

} // namespace

std::string ToHex(const uint8_t* data, std::size_t n) {
    if (n == 0)
        return "-";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 15];
    }
    return out;
}

// The first note with the key wins. A missing note and a note with empty text both give an empty
// string.
std::string Capture::NoteText(std::string_view key) const {
    for (const Event& e : events)
        if (e.kind == EventKind::Note && e.key == key)
            return e.text;
    return {};
}

std::vector<std::string> Capture::NoteTexts(std::string_view key) const {
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.kind == EventKind::Note && e.key == key)
            out.push_back(e.text);
    return out;
}

std::string HeaderLine() {
    return std::string(kMagic) + " " + std::to_string(kFormatVersion);
}

// Returns the line without a line break. The note key is written unescaped, so it must already
// consist of lower-case letters, digits and '-' for the line to parse again.
std::string FormatEvent(const Event& e) {
    char time[32];
    // The padding matters: 1000005 microseconds must come out as 1.000005, since ParseTime insists
    // on six decimals.
    std::snprintf(time, sizeof time, "%llu.%06llu",
                  static_cast<unsigned long long>(e.timeUs / 1000000),
                  static_cast<unsigned long long>(e.timeUs % 1000000));
    std::string out = time;
    auto handle = [](uint32_t h) { return " h" + std::to_string(h); };
    switch (e.kind) {
    case EventKind::UsbList:
        out += " usb-list";
        for (const UsbDeviceIds& d : e.usb)
            out += " " + IdsText(d.vendorId, d.productId);
        break;
    case EventKind::HidList:
        out += " hid-list";
        for (const HidInterface& i : e.hid)
            out += " " + IdsText(i.vendorId, i.productId) + ":" + EscapePath(i.path);
        break;
    case EventKind::Open:
        out += " open " + EscapePath(e.path) + " " + AccessName(e.access);
        out += e.handle ? handle(e.handle) : std::string(" ") + OpenErrorName(e.openError);
        break;
    case EventKind::Close:
        out += " close" + handle(e.handle);
        break;
    case EventKind::Write:
        out += " write" + handle(e.handle) + " " + StatusName(e.status) + " " + ToHex(e.bytes);
        break;
    case EventKind::Read:
        out += " read" + handle(e.handle) + " " + std::to_string(e.maxBytes) + " " +
               std::to_string(e.timeoutMs) + " " + StatusName(e.status);
        if (e.status == HidIoStatus::Ok)
            out += " " + ToHex(e.bytes);
        break;
    case EventKind::Register:
        out += std::string(" register ") + (e.on ? "on" : "off") + (e.ok ? " ok" : " failed");
        break;
    case EventKind::Arrival:
        out += " arrival " + EscapePath(e.path);
        break;
    case EventKind::Removal:
        out += " removal " + EscapePath(e.path);
        break;
    case EventKind::Note:
        out += " note " + e.key + " " + EscapeText(e.text);
        break;
    }
    return out;
}

// *out is assigned only once the whole text has parsed, so a failure leaves it as it was. Both
// pointers may be null; without out the text is merely checked.
bool ParseCapture(std::string_view text, Capture* out, std::string* error) {
    Capture result;
    Handles handles;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    uint64_t lastTime = 0;
    bool sawHeader = false;
    try {
        while (pos < text.size()) {
            ++lineNo;
            std::size_t end = text.find('\n', pos);
            // The last line may lack its line feed. pos then ends up past the text, which stops
            // the loop.
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            if (line.size() > kMaxLineLength)
                throw Failure{"line longer than " + std::to_string(kMaxLineLength) + " bytes"};
            // Has to come before the control character check, which would otherwise refuse every
            // line of a file with CRLF line ends.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            for (char c : line) {
                const auto u = static_cast<unsigned char>(c);
                // A tab passes as a separator, and bytes from 0x80 up pass because notes may hold
                // UTF-8. Comment lines are checked as well.
                if ((u < 0x20 && c != '\t') || u == 0x7F) {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "control character 0x%02x", u);
                    throw Failure{buf};
                }
            }
            if (!sawHeader) {
                Tokens tok(line);
                if (tok.AtEnd() || tok.Next("") != kMagic)
                    throw Failure{std::string("not a capture: the first line must be '") +
                                  HeaderLine() + "'"};
                const std::string_view v = tok.Next("format version");
                const uint32_t version = ParseNumber(v, "a format version");
                if (version != static_cast<uint32_t>(kFormatVersion))
                    throw Failure{"capture format " + std::string(v) +
                                  " is not the one this program reads (" +
                                  std::to_string(kFormatVersion) + ")"};
                tok.End("the format version");
                result.version = kFormatVersion;
                sawHeader = true;
                continue;
            }
            Tokens tok(line);
            if (tok.AtEnd())
                continue;
            const std::string_view first = tok.Next("time");
            // Goes by the first token, so a comment may be indented, while a '#' further along
            // belongs to the event.
            if (first[0] == '#')
                continue;
            Event e;
            e.line = lineNo;
            e.timeUs = ParseTime(first);
            // Equal times are fine, as several events may fall within one microsecond.
            if (e.timeUs < lastTime)
                throw Failure{"time goes backwards"};
            lastTime = e.timeUs;
            ParseEventFields(tok.Next("event"), tok, e, handles);
            result.events.push_back(std::move(e));
        }
        // Only an empty text gets here without a header, since any first line either sets
        // sawHeader or throws. lineNo is still 0 then, so it is set for the message.
        if (!sawHeader) {
            lineNo = 1;
            throw Failure{"empty file: not a capture"};
        }
    } catch (const Failure& f) {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + f.what;
        return false;
    } catch (const std::exception& ex) { // out of memory and the like
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + ex.what();
        return false;
    }
    if (out)
        *out = std::move(result);
    return true;
}

bool LoadCapture(const std::string& path, Capture* out, std::string* error) {
    // Binary mode passes the bytes on unchanged; ParseCapture deals with CRLF itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ": cannot be opened";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!ParseCapture(buffer.str(), out, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

} // namespace capture
