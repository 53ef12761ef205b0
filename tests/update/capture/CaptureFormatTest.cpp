// The capture file as outside input: what is written reads back the same,
// and a malformed or cut-off file is refused with the line at fault.
#include <gtest/gtest.h>

#include <string>

#include "hid/capture/HidCapture.h"

namespace {

using capture::Capture;
using capture::EventKind;
using capture::ParseCapture;

// One line of every kind, as the recorder writes them.
const char* const kEveryKind = "velmor-hid-capture 1\n"
                               "0.000012 usb-list 1209:320c 1d6b:0002\n"
                               "0.000013 usb-list\n"
                               "0.000130 hid-list 1209:320c:/dev/hidraw0 046d:c52b:/dev/hidraw1\n"
                               "0.000201 open /dev/hidraw0 rw h1\n"
                               "0.000230 close h1\n"
                               "0.000301 open /dev/hidraw1 rw denied\n"
                               "0.000302 open /dev/hidraw9 r not-found\n"
                               "0.000303 open /dev/hidraw9 w other\n"
                               "0.000400 open /dev/hidraw0 w h2\n"
                               "0.000401 open /dev/hidraw0 r h3\n"
                               "0.001003 write h2 ok 81550a00\n"
                               "0.001004 write h2 gone 81\n"
                               "0.001005 write h2 error -\n"
                               "0.001420 read h3 64 200 ok 01aa55\n"
                               "0.201900 read h3 64 200 timeout\n"
                               "0.201901 read h3 64 10 gone\n"
                               "0.201902 read h3 64 10 error\n"
                               "0.300000 register on ok\n"
                               "0.300001 register off failed\n"
                               "0.310000 removal /dev/hidraw0\n"
                               "12.310000 arrival /dev/hidraw0\n"
                               "12.320000 note prompt Firmware upgraded successful!\n"
                               "12.320001 note empty \n";

// The formatted events must give back the input byte for byte, so a field that the parser drops or
// the formatter spells differently shows up. The field checks after it catch a mistake that both
// share, which the comparison of texts would let through.
TEST(CaptureFormatTest, EveryKindReadsBackAndWritesTheSameLines) {
    Capture cap;
    std::string error;
    ASSERT_TRUE(ParseCapture(kEveryKind, &cap, &error)) << error;
    // The header line yields no event, so this is the number of lines after it in kEveryKind. A
    // line added there changes this count and may shift the indices used below.
    ASSERT_EQ(cap.events.size(), 23u);

    std::string written = capture::HeaderLine() + "\n";
    // FormatEvent returns a line without its newline, as HeaderLine does, so both get one here.
    for (const capture::Event& e : cap.events)
        written += capture::FormatEvent(e) + "\n";
    EXPECT_EQ(written, kEveryKind);

    const capture::Event& read = cap.events[13];
    EXPECT_EQ(read.kind, EventKind::Read);
    EXPECT_EQ(read.handle, 3u);
    EXPECT_EQ(read.maxBytes, 64u);
    EXPECT_EQ(read.timeoutMs, 200u);
    EXPECT_EQ(read.bytes, (std::vector<uint8_t>{0x01, 0xaa, 0x55}));
    EXPECT_EQ(read.line, 15u);
    EXPECT_EQ(cap.events[5].openError, HidOpenError::PermissionDenied);
    // Times are held in whole microseconds: 12.310000 is 12 * 1000000 + 310000.
    EXPECT_EQ(cap.events[20].timeUs, 12310000u);
    EXPECT_EQ(cap.NoteText("prompt"), "Firmware upgraded successful!");
}

// Fields are split at spaces and events at newlines, so such characters inside a path or a note
// must be escaped on writing and restored on reading. The test checks the escaped spelling first
// and then the values read back.
TEST(CaptureFormatTest, PathsAndNotesWithAnyCharactersSurvive) {
    capture::Event open;
    open.kind = EventKind::Open;
    open.path = "/run/user/1000/my dev%ice\t\xc3\xa9";
    open.access = HidAccess::Write;
    open.handle = 7;
    capture::Event note;
    note.kind = EventKind::Note;
    note.key = "prompt";
    // Holds a newline, a percent sign, a character outside ASCII and a space at the very end,
    // which would be easy to lose when a line is trimmed.
    note.text = "two\nlines 100% \xe2\x9c\x93 ";
    capture::Event list;
    list.kind = EventKind::HidList;
    // The empty path and the path "-" stand side by side because they must remain different after
    // the round trip; a plain "-" written for an empty path would merge them. 0xFFFF is the
    // largest id that fits 16 bits.
    list.hid = {{"a b", 0x1209, 0x320C}, {"%", 0xFFFF, 0}, {"", 1, 2}, {"-", 3, 4}};

    const std::string text = capture::HeaderLine() + "\n" + capture::FormatEvent(open) + "\n" +
                             capture::FormatEvent(note) + "\n" + capture::FormatEvent(list) + "\n";
    // In a path the space, the percent sign, the tab and both bytes of the accented letter are
    // escaped, each byte as two upper-case hex digits.
    EXPECT_NE(text.find("my%20dev%25ice%09%C3%A9"), std::string::npos) << text;
    // A note is the rest of its line, so its inner spaces and the UTF-8 check mark stay readable;
    // only the newline, the percent sign and the last space are escaped here.
    EXPECT_NE(text.find("two%0Alines 100%25 \xe2\x9c\x93%20"), std::string::npos) << text;
    Capture cap;
    std::string error;
    ASSERT_TRUE(ParseCapture(text, &cap, &error)) << error;
    ASSERT_EQ(cap.events.size(), 3u);
    EXPECT_EQ(cap.events[0].path, open.path);
    EXPECT_EQ(cap.events[1].text, note.text);
    ASSERT_EQ(cap.events[2].hid.size(), 4u);
    EXPECT_EQ(cap.events[2].hid[0].path, "a b");
    EXPECT_EQ(cap.events[2].hid[1].path, "%");
    EXPECT_EQ(cap.events[2].hid[2].path, "");
    EXPECT_EQ(cap.events[2].hid[3].path, "-");
    EXPECT_EQ(cap.events[2].hid[1].vendorId, 0xFFFF);
}

TEST(CaptureFormatTest, ToleratesCommentsBlankLinesCrLfAndAMissingLastNewline) {
    Capture cap;
    std::string error;
    // The carriage return must not stick to the last field of a line, or "h1" would no longer
    // parse as a handle. The final write has no line end at all and must still count.
    ASSERT_TRUE(ParseCapture("velmor-hid-capture 1\r\n# made by hand\r\n\r\n"
                             "0.000001 open x rw h1\r\n0.000002 write h1 ok 81",
                             &cap, &error))
        << error;
    ASSERT_EQ(cap.events.size(), 2u);
    EXPECT_EQ(cap.events[1].bytes, std::vector<uint8_t>{0x81});
    // The comment and the blank line give no event but are counted as lines, so that an error
    // points at the right place in an editor: header 1, comment 2, blank 3, open 4, write 5.
    EXPECT_EQ(cap.events[1].line, 5u);
}

struct BadCase {
    const char* text;
    const char* error; // the start of the expected error
};

TEST(CaptureFormatTest, MalformedInputIsRefusedWithItsLine) {
    const std::string h = "velmor-hid-capture 1\n";
    const std::string open = "0.000001 open /dev/hidraw0 rw h1\n";
    const BadCase cases[] = {
        {"", "line 1: empty file"},
        {"hello\n", "line 1: not a capture"},
        {"velmor-hid-capture 2\n", "line 1: capture format 2 is not the one"},
        {"velmor-hid-capture x\n", "line 1: expected a format version"},
        {"velmor-hid-capture 1 extra\n", "line 1: unexpected 'extra'"},
        {"\n", "line 1: not a capture"},
    };
    // These are std::string and not the pointers of BadCase, because some are joined from parts
    // and one contains a NUL byte. That one is given its length of 20, without which it would end
    // at the NUL. The overlong report has 2 * 16385 hex digits, one byte more than the 16384
    // allowed.
    const std::pair<std::string, std::string> bodies[] = {
        {"0.1 usb-list\n", "line 2: expected a time like 12.345678, found '0.1'"},
        {"1.0000001 usb-list\n", "line 2: expected a time"},
        {"x.000000 usb-list\n", "line 2: expected a time"},
        {"99999999999.000000 usb-list\n", "line 2: expected a time"},
        {"0.000001\n", "line 2: missing event"},
        {"0.000001 launch\n", "line 2: unknown event 'launch'"},
        {"0.000001 usb-list 1209-320c\n", "line 2: expected vendor:product ids"},
        {"0.000001 usb-list 1209:320c0\n", "line 2: expected vendor:product ids"},
        {"0.000001 usb-list 12g9:320c\n", "line 2: expected vendor:product ids"},
        {"0.000001 hid-list 1209:320c\n", "line 2: expected an interface like"},
        {"0.000001 hid-list 1209:320c:/dev/%2\n", "line 2: bad path"},
        {"0.000001 open /dev/hidraw0 rwx h1\n", "line 2: expected access r, w or rw"},
        {"0.000001 open /dev/hidraw0 rw\n", "line 2: missing result"},
        {"0.000001 open /dev/hidraw0 rw h0\n", "line 2: handles count from h1"},
        {"0.000001 open /dev/hidraw0 rw hx\n", "line 2: expected a handle like h1"},
        {"0.000001 open /dev/hidraw0 rw h1 more\n", "line 2: unexpected 'more'"},
        {open + open, "line 3: handle h1 is opened twice"},
        {"0.000001 write h1 ok 81\n", "line 2: handle h1 was never opened"},
        {open + "0.000002 close h1\n0.000003 read h1 64 10 timeout\n",
         "line 4: handle h1 is used after its close"},
        {open + "0.000002 write h1 ok 8\n", "line 3: odd number of hex digits"},
        {open + "0.000002 write h1 ok 8z\n", "line 3: bad hex digit"},
        {open + "0.000002 write h1 ok\n", "line 3: missing report bytes"},
        {open + "0.000002 write h1 fine 81\n", "line 3: expected ok, timeout, gone or error"},
        {open + "0.000002 write h1 ok " + std::string(2 * 16385, '0') + "\n",
         "line 3: report longer than 16384 bytes"},
        {open + "0.000002 read h1 64 10 ok\n", "line 3: missing report bytes"},
        {open + "0.000002 read h1 2 10 ok 010203\n", "line 3: a read of at most 2 bytes got 3"},
        {open + "0.000002 read h1 64 10 timeout 01\n", "line 3: unexpected '01' after the status"},
        {open + "0.000002 read h1 -1 10 timeout\n", "line 3: expected a buffer size"},
        {open + "0.000002 read h1 64 99999999999 timeout\n", "line 3: expected a time-out"},
        {"0.000001 register on maybe\n", "line 2: expected ok or failed"},
        {"0.000001 register up ok\n", "line 2: expected on or off"},
        {"0.000001 arrival\n", "line 2: missing path"},
        {"0.000001 note Prompt x\n", "line 2: a note key is lower-case"},
        {"0.000001 note prompt 100%\n", "line 2: bad note text"},
        {"0.000002 usb-list\n0.000001 usb-list\n", "line 3: time goes backwards"},
        {"0.000001 usb-list\x01\n", "line 2: control character 0x01"},
        {std::string("0.000001 note a b\0c\n", 20), "line 2: control character 0x00"},
        {"0.000001 note a " + std::string(70000, 'x') + "\n", "line 2: line longer than"},
    };
    auto check = [](const std::string& text, const std::string& want) {
        Capture cap;
        std::string error;
        // The text is cut to 80 characters for the failure message, as some entries run to tens of
        // thousands.
        EXPECT_FALSE(ParseCapture(text, &cap, &error)) << text.substr(0, 80);
        EXPECT_EQ(error.substr(0, want.size()), want) << "got: " << error;
    };
    for (const BadCase& c : cases)
        check(c.text, c.error);
    for (const auto& [body, want] : bodies)
        check(h + body, want);
}

// A capture cut off anywhere (a full disk, a killed program) is either still
// a capture or is refused with a line number; never anything worse.
TEST(CaptureFormatTest, EveryTruncationIsAcceptedOrRefusedCleanly) {
    const std::string full = kEveryKind;
    // Begins with the empty file and stops one character short of the full text, which the first
    // test covers.
    for (std::size_t n = 0; n < full.size(); ++n) {
        Capture cap;
        std::string error;
        // Both outcomes are right, depending on the cut: after a whole event line, or inside the
        // text of a note, a shorter valid capture remains, while a cut inside a time leaves a
        // malformed line. The test therefore checks the message only on refusal.
        if (!ParseCapture(full.substr(0, n), &cap, &error)) {
            // rfind with position 0 can match only at the very start, so this tests for a prefix.
            EXPECT_EQ(error.rfind("line ", 0), 0u) << n << ": " << error;
        }
    }
}

// A file that cannot be opened has no line to name, so the whole message is the path and the
// reason. The comparison is exact, unlike the prefixes above, and it needs a path that does not
// exist on the machine running the test.
TEST(CaptureFormatTest, LoadNamesTheFileInItsErrors) {
    Capture cap;
    std::string error;
    EXPECT_FALSE(capture::LoadCapture("/nonexistent/session.hidcap", &cap, &error));
    EXPECT_EQ(error, "/nonexistent/session.hidcap: cannot be opened");
}

} // namespace
