/*
 * Checks how a firmware file is judged and cut into sections, and how version numbers become text.
 * The images are built in memory, each section as a 28-byte header of seven little-endian words
 * followed by its data, and go either straight to PlanFirmwareBytes or through a temporary file to
 * PlanFirmwareImage. The expected offsets, piece counts and totals are worked out again from the
 * same bytes. The version tests switch the language and the C locale, which outlast a single test,
 * so they set both back at the end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "FakeHidPlatform.h"
#include "ScriptedWindow.h"
#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/FirmwareImage.h"
#include "engine/ImagePlan.h"
#include "engine/Session.h"
#include "res/Language.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the lowest byte first whatever the byte order of the machine, so 105 becomes 69 00 00 00
// in hex.
void PutLE32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The stated length and the real data size are kept apart so that a header can promise more bytes
// than follow it.
struct Section {
    uint32_t version;
    uint32_t address;
    uint32_t length;      // header word 2
    std::size_t dataSize; // bytes that really follow
};

// The fill byte counts on from one section to the next and wraps after 255. Neighbouring bytes
// therefore differ, and data taken from an offset that is slightly off will not match.
Bytes BuildImage(const std::vector<Section>& sections, std::size_t tail = 0) {
    Bytes out;
    uint8_t fill = 1;
    for (const Section& s : sections) {
        PutLE32(out, s.version);
        PutLE32(out, s.address);
        PutLE32(out, s.length);
        // Four filler words bring the three real ones to seven, the 28 bytes of a header.
        for (uint32_t w = 3; w < 7; ++w)
            PutLE32(out, 0xA0A0A0A0 + w);
        for (std::size_t i = 0; i < s.dataSize; ++i)
            out.push_back(fill++);
    }
    // Stray bytes after the last section. When 28 of them can be read as a header, its length word
    // is 0xEEEEEEEE, far past the end of the file.
    out.insert(out.end(), tail, 0xEE);
    return out;
}

// A section whose header tells the truth: the stated length is also the number of bytes written.
Section Sec(uint32_t length, uint32_t version = 105, uint32_t address = 0x8000) {
    return Section{version, address, length, length};
}

// The process id and the test's name keep parallel runs apart. Call it only from a running test,
// because current_test_info() is null elsewhere. The caller removes the folder.
std::filesystem::path TempDir() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("plan-test-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

// What the check makes of a file: the verdict, and for an accepted one the
// sections with the bytes the receiver gets and the pieces they take.
TEST(ImagePlan, Table) {
    // The expected section. Its file offset is not listed, as the loop below derives it from the
    // lengths.
    struct Want {
        uint32_t address, length, pieces;
        bool boot;
    };
    struct Case {
        const char* name;
        Bytes image;
        ImageVerdict verdict;
        std::vector<Want> sections; // Ok only
    };
    // Pieces hold 32 bytes and the last may be short: 1000 bytes take 32 pieces, 100 take 4 and 1
    // takes 1. A first section with another behind it must fill its pieces, so 64 and 96 pass
    // while 100 and 4010 are refused. The wrapping lengths guard the bounds check: 0xFFFFFFF0 + 28
    // is 12 in 32 bits and would seem to fit, and 0xFFFFFFE4 + 28 becomes 0.
    const Case cases[] = {
        {"one section of 1000",
         BuildImage({Sec(1000)}),
         ImageVerdict::Ok,
         {{0x8000, 1000, 32, false}}},
        {"two sections 4096 + 2048",
         BuildImage({Sec(4096), Sec(2048, 0x00010203, 0x20000)}),
         ImageVerdict::Ok,
         {{0x8000, 4096, 128, false}, {0x20000, 2048, 64, true}}},
        {"one byte of data", BuildImage({Sec(1)}), ImageVerdict::Ok, {{0x8000, 1, 1, false}}},
        {"boot section of 4 bytes",
         BuildImage({Sec(96), Sec(4)}),
         ImageVerdict::Ok,
         {{0x8000, 96, 3, false}, {0x8000, 4, 1, true}}},
        // Fewer than 28 bytes after the only section: accepted, never sent.
        {"27 stray bytes", BuildImage({Sec(100)}, 27), ImageVerdict::Ok, {{0x8000, 100, 4, false}}},
        {"28 stray bytes are a header", BuildImage({Sec(100)}, 28), ImageVerdict::TotalZero, {}},
        {"stray bytes after two sections",
         BuildImage({Sec(64), Sec(64)}, 5),
         ImageVerdict::ATHeaderRejected,
         {}},
        {"small second section after 100",
         BuildImage({Sec(100), Sec(4)}),
         ImageVerdict::FirstNotAligned,
         {}},
        {"small second section after 100 (28 bytes)",
         BuildImage({Sec(100), Sec(28)}),
         ImageVerdict::FirstNotAligned,
         {}},
        {"first section 4010",
         BuildImage({Sec(4010), Sec(2048)}),
         ImageVerdict::FirstNotAligned,
         {}},
        {"three sections",
         BuildImage({Sec(64), Sec(64), Sec(64)}),
         ImageVerdict::ATHeaderRejected,
         {}},
        {"second version 0", BuildImage({Sec(64), Sec(64, 0)}), ImageVerdict::ATHeaderRejected, {}},
        {"second section empty", BuildImage({Sec(64), Sec(0)}), ImageVerdict::EmptySection, {}},
        {"first section empty", BuildImage({Sec(0), Sec(64)}), ImageVerdict::EmptySection, {}},
        {"28 bytes, length 0", BuildImage({Sec(0)}), ImageVerdict::EmptySection, {}},
        {"length past the end",
         BuildImage({Section{105, 0, 2000, 1000}}),
         ImageVerdict::TotalZero,
         {}},
        {"length that wraps 32 bits",
         BuildImage({Section{105, 0, 0xFFFFFFF0u, 40}, Sec(8)}),
         ImageVerdict::TotalZero,
         {}},
        {"second length wraps",
         BuildImage({Sec(64), Section{105, 0, 0xFFFFFFFFu - 27, 64}}),
         ImageVerdict::TotalZero,
         {}},
        {"second shorter than it says",
         BuildImage({Sec(64), Section{105, 0, 100, 64}}),
         ImageVerdict::TotalZero,
         {}},
        {"empty file", Bytes{}, ImageVerdict::Empty, {}},
        {"27 bytes", Bytes(27, 1), ImageVerdict::ShortHeader, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImagePlan plan = PlanFirmwareBytes(c.image);
        EXPECT_EQ(plan.verdict, c.verdict) << ImageVerdictText(plan.verdict);
        // The size is reported for refused files too, so this stands before the verdict is looked
        // at.
        EXPECT_EQ(plan.fileSize, c.image.size());
        if (!plan.Ok()) {
            EXPECT_TRUE(plan.bytes.empty()); // a refused image is not kept
            continue;
        }
        ASSERT_EQ(plan.sections.size(), c.sections.size());
        // Points at the header of the current section, with the data 28 bytes later. For 4096 +
        // 2048 the second header is at 4124 and its data at 4152.
        uint64_t offset = 0;
        uint32_t total = 0;
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            const ImageSection& s = plan.sections[i];
            EXPECT_EQ(s.address, c.sections[i].address);
            EXPECT_EQ(s.length, c.sections[i].length);
            EXPECT_EQ(s.pieces, c.sections[i].pieces);
            EXPECT_EQ(s.boot, c.sections[i].boot);
            EXPECT_EQ(s.fileOffset, offset);
            EXPECT_EQ(Bytes(plan.Data(i), plan.Data(i) + s.length),
                      Bytes(c.image.begin() + static_cast<long>(offset) + 28,
                            c.image.begin() + static_cast<long>(offset + 28 + s.length)));
            offset += 28 + s.length;
            total += s.length;
        }
        // Counts data only, without the headers: 6144 for the image of 4096 + 2048, whose file has
        // 6200 bytes.
        EXPECT_EQ(plan.totalLength, total);
        // The version to confirm is the first word of the first header, also when a boot section
        // with a version of its own follows.
        EXPECT_EQ(plan.confirmVersion, ReadLE32(c.image.data()));
    }
}

// The file is read once, whole, and the plan holds its size and no more; a
// file above the bound is refused without being read.
TEST(ImagePlan, ReadsTheFileOnceWithinTheBound) {
    const auto dir = TempDir();
    // 70000 is cut down to 69984, a multiple of 32, because another section follows and the image
    // would otherwise be refused.
    const Bytes image = BuildImage({Sec(70000 - 70000 % 32), Sec(3000)});
    const auto file = dir / "fw image.dat";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const ImagePlan plan = PlanFirmwareImage(file.string());
    ASSERT_TRUE(plan.Ok()) << ImageVerdictText(plan.verdict);
    EXPECT_EQ(plan.bytes, image);
    // Equal capacity shows that the buffer was sized for the file at once. A vector grown step by
    // step may well hold spare room.
    EXPECT_EQ(plan.bytes.capacity(), image.size());
    // The overload for wide paths must reach the same file, here one with a space in its name.
    EXPECT_TRUE(PlanFirmwareImage(Utf8ToWide(file.string())).Ok());

    // Sparse: a 100 MB file that takes no room.
    const auto big = dir / "big.dat";
    { std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 28); }
    // The block above has closed the stream, so the header is in the file before its size is
    // changed.
    std::filesystem::resize_file(big, 100u * 1000 * 1000);
    const ImagePlan large = PlanFirmwareImage(big.string());
    EXPECT_EQ(large.verdict, ImageVerdict::TooLarge);
    // The size is known although the content was never loaded, so a message can still name it.
    EXPECT_EQ(large.fileSize, 100u * 1000 * 1000);
    EXPECT_TRUE(large.bytes.empty());
    EXPECT_NE(ImageVerdictText(ImageVerdict::TooLarge).find("16 MiB"), std::string::npos);

    EXPECT_EQ(PlanFirmwareImage((dir / "missing.dat").string()).verdict, ImageVerdict::Unreadable);
    // A folder exists but is no file to read, and it gets the same verdict as a missing file.
    EXPECT_EQ(PlanFirmwareImage(dir.string()).verdict, ImageVerdict::Unreadable);
    std::filesystem::remove_all(dir);
}

TEST(VersionText, DeviceAndFileVersions) {
    ScriptedWindow window(std::make_shared<FakeHidPlatform>());
    EXPECT_EQ(FormatDeviceVersion(0xFFFFFFFF), L"?");
    // The low 16 bits are the version times 100 and the bits above them hold the beta number. So
    // 0x00010064 is 100 with beta 1, and 0x00020105 is 0x0105 = 261 with beta 2.
    EXPECT_EQ(FormatDeviceVersion(105), L"V1.05");
    EXPECT_EQ(FormatDeviceVersion(0x00010064), L"V1.00  Beta1");
    EXPECT_EQ(FormatDeviceVersion(0x00020105), L"V2.61  Beta2");

    // The English prompt names only the file's version. The receiver's, given as 0 here, does not
    // show in it.
    EXPECT_EQ(FormatFileVersionPrompt(105, 0), L"Update firmware version: V1.05");
    EXPECT_EQ(FormatFileVersionPrompt(0x00020105, 0), L"Update firmware version: V2.61  Beta2");
    // Without a beta number the whole word is divided.
    EXPECT_EQ(FormatFileVersionPrompt(0x01000000, 0), L"Update firmware version: V167772.16");

    // The Japanese text names the new version and the receiver's.
    SetLanguageIdForTesting(LANG_ID_JAPANESE);
    EXPECT_EQ(FormatFileVersionPrompt(123, 105),
              L"新しいファームウェアのバージョンはV1.23、現在のバージョンはV1.05です");
    // The beta number is left out of the receiver's version here: 0x00020105 reads V2.61 alone,
    // where the English text for a file of that version adds Beta2.
    EXPECT_EQ(FormatFileVersionPrompt(123, 0x00020105),
              L"新しいファームウェアのバージョンはV1.23、現在のバージョンはV2.61です");
    // Both special values mean that there is no number to show, so both give a question mark and
    // not a huge version.
    for (uint32_t unknown : {VERSION_UNKNOWN, VERSION_UNREADABLE})
        EXPECT_EQ(FormatFileVersionPrompt(123, unknown),
                  L"新しいファームウェアのバージョンはV1.23、現在のバージョンはV?です");
    // The language is shared by the whole process, and later tests expect English.
    SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
}

#if !defined(_WIN32)
// A window toolkit hands the C library the user's locale; the version texts
// stay the system's own there.
TEST(VersionText, CommaDecimalLocaleLeavesThePoint) {
    const char* locpath = std::getenv("VELMOR_COMMA_LOCPATH");
    ASSERT_NE(locpath, nullptr) << "the test set-up makes de_DE.UTF-8 and names its folder";
    ::setenv("LOCPATH", locpath, 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // An empty name makes setlocale read the environment, so both variables must be set before
    // this call.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "de_DE.UTF-8 was not made in " << locpath;
    wchar_t comma[16];
    // Proves that the comma locale is really in force. Without this the checks below would pass
    // even if the version texts followed the locale.
    std::swprintf(comma, 16, L"%0.2f", 1.05);
    ASSERT_STREQ(comma, L"1,05") << "the locale must write a decimal comma";

    ScriptedWindow window(std::make_shared<FakeHidPlatform>());
    EXPECT_EQ(FormatDeviceVersion(105), L"V1.05");
    EXPECT_EQ(FormatDeviceVersion(0x00020105), L"V2.61  Beta2");
    EXPECT_EQ(FormatFileVersionPrompt(0x00020105, 0), L"Update firmware version: V2.61  Beta2");
    SetLanguageIdForTesting(LANG_ID_JAPANESE);
    EXPECT_EQ(FormatFileVersionPrompt(123, 105),
              L"新しいファームウェアのバージョンはV1.23、現在のバージョンはV1.05です");
    SetLanguageIdForTesting(LANG_ID_ENGLISH_US);
    // Back to the locale a C program starts with, so that numbers formatted by later tests are not
    // affected.
    std::setlocale(LC_ALL, "C");
}
#endif
