// Every kind of output report, valid and broken, against a fresh receiver:
// valid ones leave no format violation, each broken one leaves exactly one
// naming what is wrong, with the report's index and bytes.
#include <gtest/gtest.h>

#include <string>

#include "HandReports.h"
#include "sim/VirtualReceiver.h"

using namespace hand;

namespace {

// Feeds hand-made output reports to a receiver and compares the violations it records with the
// fault put into them. Data and With make the payloads and the single-byte faults, a table pairs
// each report with a piece of the expected reason, and FormatViolations picks the format faults
// out of the receiver's full list. The receiver keeps its list over its whole life, so table cases
// get a new one each. The later tests send several reports to one receiver, where the report index
// and the joining of pieces depend on what came before.
Bytes Data(std::size_t n, uint8_t first = 1) {
    Bytes d(n);
    // The cast wraps the value at 256, so long payloads repeat from 0 after 255.
    for (std::size_t i = 0; i < n; ++i)
        d[i] = static_cast<uint8_t>(first + i);
    return d;
}

// The report is taken by value, so the caller's copy stays intact and calls can be nested to
// change several bytes. The index must lie inside the report.
Bytes With(Bytes r, std::size_t at, uint8_t value) {
    r[at] = value;
    return r;
}

struct Case {
    const char* name;
    Bytes report;
    const char* violation; // nullptr: valid; else a piece of the recorded reason
};

// Most table reports reach a receiver that has no session running, so violations of other kinds
// may be recorded as well; they say nothing about the format and are left out.
std::vector<sim::Violation> FormatViolations(const sim::VirtualReceiver& rx) {
    std::vector<sim::Violation> out;
    for (const sim::Violation& v : rx.Violations())
        if (v.kind == sim::ViolationKind::Format)
            out.push_back(v);
    return out;
}

} // namespace

TEST(ReportTable, EachReportIsJudgedAsWritten) {
    const Bytes d32 = Data(32), d10 = Data(10);
    // Little-endian words: version 0x69 = 105, address 0x4000, length 0x1000 = 4096. The remaining
    // 16 bytes are filler.
    const uint8_t header[28] = {0x69, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x10, 0, 0, 3, 3,
                                3,    3, 4, 4, 4, 4,    5, 5, 5, 5,    6, 6, 6, 6};
    // Indexes given to With count from the report id, so frame byte n is at n + 2. A chunk of 10
    // has 7 + 10 = 17 frame bytes at indexes 2 to 18, which makes 19 the first padding byte. Where
    // one change would upset several checks, the related bytes change with it: the 27-byte header
    // lowers the length byte, body length and data length by one each and clears index 36, which
    // has become padding.
    const Case cases[] = {
        {"update request", UpdateRequest(), nullptr},
        {"recv fail", RecvFail(), nullptr},
        {"version query", VersionQuery(), nullptr},
        {"end", End(), nullptr},
        {"header", Header(header), nullptr},
        {"chunk of 32", Chunk(d32.data(), 32), nullptr},
        {"chunk of 10", Chunk(d10.data(), 10), nullptr},
        {"data frame without data", Wire({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x00}), nullptr},
        {"erase", Erase(0x10000, 0x80000), nullptr},
        {"boot write", BootWrite(1000, 0x80000, d32.data(), 32), nullptr},

        {"report id", With(UpdateRequest(), 0, 0x80), "report id 0x80"},
        {"frame byte 0", With(End(), 2, 0x01), "frame byte 0 is 0x01"},
        {"padding after a short frame", With(RecvFail(), 7, 0x01), "byte 7 after the frame"},
        {"padding after a chunk", With(Chunk(d10.data(), 10), 19, 0xEE), "byte 19 after the frame"},
        {"frame type the tool never sends", Wire({0x81, 0x05, 0x00, 0x19, 0x01, 0x00, 0x00}),
         "frame type 0x19"},
        {"short frame body length", Wire({0x81, 0x05, 0x00, 0x1A, 0x02, 0x00, 0x00}),
         "body length 2"},
        {"short frame length byte", Wire({0x81, 0x06, 0x00, 0x1A, 0x01, 0x00, 0x00}),
         "length byte 6 for a frame of 5"},
        {"short frame argument", With(UpdateRequest(), 6, 0x01), "argument 0x01"},
        {"length byte too small", Wire({0x81, 0x04, 0x00, 0x16, 0x01, 0x00}), "length byte 4"},
        {"chunk length byte", With(Chunk(d32.data(), 32), 1, 0x26),
         "length byte 38 for a frame of 39"},
        {"chunk body length", With(Chunk(d32.data(), 32), 4, 0x22), "body length 34 does not fit"},
        {"unknown command", Wire({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x07}),
         "unknown firmware command 0x07"},
        {"end with data", Wire({0x81, 0x08, 0x00, 0x16, 0x04, 0x00, 0x02, 0x01, 0x00, 0xAA}),
         "command 0x02 carries data"},
        {"header of 27 bytes",
         With(With(With(With(Header(header), 1, 0x22), 4, 0x1E), 7, 0x1B), 36, 0),
         "firmware header of 27 bytes"},
        {"header without data", Wire({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x01}),
         "header without data"},
        {"boot head", With(Erase(0x10000, 0), 4, 0x24), "bytes 0 to 7"},
        {"boot command", Boot(5, 0x8000, 0), "unknown boot command 5"},
        {"boot write of 16", Boot(3, 1000, 0x80000, d32.data(), 16), "data length 16, not 32"},
        {"erase with data", Boot(4, 0x8000, 0x80000, d32.data(), 32), "data length 32, not 0"},
        {"boot argument", With(Erase(0x8000, 0), 12, 0x01), "boot argument 1"},
        {"boot bytes 14 and 15", With(Erase(0x8000, 0), 16, 0x01), "bytes 14 and 15"},
        {"erase length not rounded", Erase(1000, 0x80000), "not a multiple of 32 KiB"},
        {"padding after boot data", With(BootWrite(1000, 0x80000, d32.data(), 32), 57, 0xFF),
         "byte 57 after the frame"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualReceiver rx;
        rx.OnOutputReport(c.report.data(), c.report.size());
        const auto v = FormatViolations(rx);
        if (c.violation == nullptr) {
            EXPECT_TRUE(v.empty()) << rx.ViolationsText();
            continue;
        }
        // Exactly one is required, so a check that fires a second time for the same fault fails
        // the case.
        ASSERT_EQ(v.size(), 1u) << rx.ViolationsText();
        EXPECT_NE(v[0].reason.find(c.violation), std::string::npos) << v[0].reason;
        EXPECT_EQ(v[0].reportIndex, 0u);
        // The record holds the report as it was sent, padding and report id included.
        EXPECT_EQ(v[0].bytes, c.report);
    }
}

TEST(ReportTable, ReportOfWrongSizeIsRecordedWithItsBytes) {
    sim::VirtualReceiver rx;
    const Bytes ok = UpdateRequest();
    // A valid report goes first so that the bad one has index 1, which shows that the index counts
    // reports and not violations.
    rx.OnOutputReport(ok.data(), ok.size());
    // The frame itself is whole and just the last padding byte is missing, so the size alone is at
    // fault.
    const Bytes shortReport(ok.begin(), ok.begin() + 63);
    rx.OnOutputReport(shortReport.data(), shortReport.size());
    ASSERT_EQ(rx.Violations().size(), 1u);
    EXPECT_EQ(rx.Violations()[0].reportIndex, 1u);
    EXPECT_EQ(rx.Violations()[0].bytes, shortReport);
    EXPECT_NE(rx.Violations()[0].reason.find("63 bytes"), std::string::npos);
}

// A data frame longer than one piece goes out as pieces of at most 39 frame
// bytes, each behind its own length byte; only the first has the frame head.
TEST(ReportTable, SplitDataFrameIsJoinedFromItsPieces) {
    sim::VirtualReceiver rx;
    const Bytes data = Data(100, 7);
    // Type 0x16, body length 103, command 0x00 and data length 100; the body is the command, the
    // two length bytes and the data, 1 + 2 + 100.
    Bytes frame = {0x00, 0x16, 103, 0x00, 0x00, 100, 0x00};
    frame.insert(frame.end(), data.begin(), data.end()); // 107 frame bytes
    std::vector<Bytes> pieces;
    // 107 frame bytes are cut into 39 + 39 + 29.
    for (std::size_t at = 0; at < frame.size(); at += 39) {
        const std::size_t n = std::min<std::size_t>(39, frame.size() - at);
        Bytes r = Wire({0x81, static_cast<uint8_t>(n)});
        // Frame bytes start behind the report id and the length byte, hence the offset of 2.
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), n, r.begin() + 2);
        pieces.push_back(r);
    }
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2][1], 29);

    // A session whose header announces 100 bytes, so the frame is in place.
    uint8_t header[28] = {0x69, 0, 0, 0, 0, 0x40, 0, 0, 100};
    for (const Bytes& r : {UpdateRequest(), Header(header), pieces[0], pieces[1], pieces[2]})
        rx.OnOutputReport(r.data(), r.size());
    // The data is stored in full although it is more than was asked for; the excess is recorded,
    // not refused.
    EXPECT_EQ(rx.Flash().firmwareData, data);
    EXPECT_EQ(FormatViolations(rx).size(), 0u) << rx.ViolationsText();
    // The receiver asks for at most 32 bytes at a time.
    ASSERT_EQ(rx.Violations().size(), 1u);
    EXPECT_NE(rx.Violations()[0].reason.find("more than 32"), std::string::npos);

    // A second piece with the wrong length byte breaks the frame.
    sim::VirtualReceiver broken;
    // After the first piece 107 - 39 = 68 bytes are still due, so the second has to be a full 39
    // and 38 does not fit.
    const Bytes bad = With(pieces[1], 1, 38);
    for (const Bytes& r : {pieces[0], bad})
        broken.OnOutputReport(r.data(), r.size());
    ASSERT_EQ(FormatViolations(broken).size(), 1u);
    EXPECT_NE(broken.Violations()[0].reason.find("piece of 38"), std::string::npos);
}
