// Images as the tool will read them, and the make-firmware-image command line.
#include <gtest/gtest.h>

#include "maker/MakeImageArgs.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"
#include "sim/ReportStream.h"

namespace {

// Builds firmware images in memory, straight through the builder or from a parsed command line,
// and compares their sizes and header words with numbers worked out by hand. An image is a run of
// sections, a 28-byte header followed by its data, and Word reads the little-endian version,
// address and length at header offsets 0, 4 and 8. The argument tests fill a request whose builder
// is then built like one set up in code, so both routes answer to the same layout. The closing
// test feeds a byte stream to a splitter that keeps an unfinished report between calls.
uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
    // The top byte is widened before its shift, because 0x80 or more shifted by 24 would not fit a
    // signed int. Nothing checks the bounds, so at + 3 must lie inside the image.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

} // namespace

TEST(ImageBuilder, TwoSectionsLayOutHeadersAndData) {
    const auto image = sim::ImageBuilder::TwoSections(4096, 2048).Build();
    // Two headers and both data parts: 28 + 4096 + 28 + 2048 = 6200, which puts the second header
    // at 28 + 4096 = 4124.
    ASSERT_EQ(image.size(), 6200u);
    EXPECT_EQ(Word(image, 0), 105u);
    EXPECT_EQ(Word(image, 4), sim::ImageBuilder::kFirstAddress);
    EXPECT_EQ(Word(image, 8), 4096u);
    EXPECT_EQ(Word(image, 4124 + 4), sim::ImageBuilder::kAtAddress);
    EXPECT_EQ(Word(image, 4124 + 8), 2048u);
    const sim::ParsedImage p = sim::ParseImage(image);
    ASSERT_TRUE(p.valid && p.hasAt);
    // The two sections' data differ, and neither is one repeated byte.
    EXPECT_NE(std::vector<uint8_t>(p.first.data.begin(), p.first.data.begin() + 64),
              std::vector<uint8_t>(p.at.data.begin(), p.at.data.begin() + 64));
    EXPECT_NE(p.at.data[0], p.at.data[1]);
}

TEST(ImageBuilder, VersionAndBetaGoIntoWordZero) {
    // 261 is 0x0105 and takes the low half of the word; beta 2 goes into the upper half, giving
    // 0x00020105.
    EXPECT_EQ(Word(sim::ImageBuilder::OneSection(8).Version(261, 2).Build(), 0), 0x00020105u);
    EXPECT_EQ(sim::VersionWord(100, 1), 0x00010064u);
}

// The layouts in the table still parse as valid and merely have no AT section, while a length word
// past the end makes the whole image invalid.
TEST(ImageBuilder, BrokenLayouts) {
    struct Case {
        const char* name;
        sim::ImageBuilder builder;
        std::size_t size;
        bool hasAt;
    };
    sim::ImageBuilder three = sim::ImageBuilder::TwoSections(64, 64);
    // The section has to be added before the table below is filled, since the table takes a copy
    // of the builder.
    three.AddSection(0x90000, 32);
    const Case cases[] = {
        {"first section not a multiple of 32", sim::ImageBuilder::TwoSections(4010, 2048), 6114,
         false},
        {"three sections", three, 28 * 3 + 160, false},
        {"stray tail", sim::ImageBuilder::OneSection(1000).StrayTail(5), 1033, false},
        {"short header", sim::ImageBuilder::OneSection(64).ShortHeader(20, 0x80000, 64), 112,
         false},
        {"AT version 0", sim::ImageBuilder::TwoSections(64, 64).Version(0), 184, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = c.builder.Build();
        EXPECT_EQ(image.size(), c.size);
        const sim::ParsedImage p = sim::ParseImage(image);
        EXPECT_TRUE(p.valid);
        EXPECT_EQ(p.hasAt, c.hasAt);
    }
    // A length word that runs past the end of the file.
    const auto tooLong = sim::ImageBuilder::OneSection(64).LengthWord(5000).Build();
    // The builder writes the false length as told; the file itself holds just 28 + 64 = 92 bytes.
    EXPECT_EQ(Word(tooLong, 8), 5000u);
    EXPECT_FALSE(sim::ParseImage(tooLong).valid);
}

TEST(MakeImageArgs, BuildsTheImageAsked) {
    sim::MakeImageRequest r;
    std::string error;
    // Addresses are taken in hexadecimal or decimal, 524288 being 0x80000, and version 2.61
    // becomes 261.
    ASSERT_TRUE(sim::ParseMakeImageArgs({"--section", "0x4000:4096", "--section", "524288:2048",
                                         "--version", "2.61", "--beta", "2", "out.dat"},
                                        r, error))
        << error;
    EXPECT_EQ(r.outputPath, "out.dat");
    const auto image = r.builder.Build();
    ASSERT_EQ(image.size(), 6200u);
    EXPECT_EQ(Word(image, 0), 0x00020105u);
    EXPECT_EQ(Word(image, 4124 + 4), 0x80000u);

    sim::MakeImageRequest plain;
    ASSERT_TRUE(
        sim::ParseMakeImageArgs({"--version", "1.5", "--stray", "010", "a.dat"}, plain, error));
    // With no --section the image gets one section of 4096 bytes, and the stray count 010 is read
    // as ten, not as octal eight.
    EXPECT_EQ(plain.builder.Build().size(), 28u + 4096 + 10);
    EXPECT_EQ(Word(plain.builder.Build(), 0), 150u);

    // --image-version is the same option under the name that leaves --version to the program.
    sim::MakeImageRequest named;
    ASSERT_TRUE(
        sim::ParseMakeImageArgs({"--image-version=1.5", "a.dat", "--seed=2"}, named, error));
    EXPECT_EQ(Word(named.builder.Build(), 0), 150u);

    sim::MakeImageRequest last;
    ASSERT_TRUE(sim::ParseMakeImageArgs({"--section", "0x4000:1024", "last.dat"}, last, error))
        << error;
    EXPECT_EQ(last.outputPath, "last.dat");

    sim::MakeImageRequest help;
    // A request for help counts as a successful parse, so the caller has to look at the help flag
    // before building anything.
    ASSERT_TRUE(sim::ParseMakeImageArgs({"a.dat", "-h"}, help, error));
    EXPECT_TRUE(help.help);
}

TEST(MakeImageArgs, RefusesBadInput) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } named[] = {
        {{"--frobnicate", "a.dat"}, "unknown option '--frobnicate'"},
        {{"a.dat", "--seed"}, "--seed needs a value"},
        {{"--beta=256", "a.dat"}, "bad value \"256\" for --beta"},
    };
    // These cases pin the exact wording of the message; the longer list below asks just for a
    // refusal with some message.
    for (const auto& c : named) {
        sim::MakeImageRequest r;
        std::string error;
        EXPECT_FALSE(sim::ParseMakeImageArgs(c.args, r, error));
        EXPECT_EQ(error, c.error);
    }
    // Several cases sit right at a limit: beta 256 is one more than a byte holds, a short header
    // of 28 is a full one, and 1.055 has a third decimal.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--section", "0x4000", "a.dat"},
        {"--section", "x:1", "a.dat"},
        {"--version", "1.055", "a.dat"},
        {"--version", "-1", "a.dat"},
        {"--image-version", "a.dat"},
        {"--beta", "256", "a.dat"},
        {"--short-header", "28", "a.dat"},
        {"--frobnicate", "a.dat"},
        {"a.dat", "b.dat"},
        {"a.dat", "--seed"},
    };
    for (const auto& args : bad) {
        sim::MakeImageRequest r;
        std::string error;
        EXPECT_FALSE(sim::ParseMakeImageArgs(args, r, error)) << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(MakeImageArgs, HelpFitsEightyColumns) {
    const std::string help = sim::MakeImageUsage("velmor-make-firmware-image");
    std::size_t from = 0;
    // The newline is not counted, so a line may hold 80 characters before it.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         from = end + 1, end = help.find('\n', from))
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
}

TEST(ReportStream, CutsTheByteStreamIntoReports) {
    std::vector<uint8_t> stream(64 * 3);
    // With 192 bytes, each value equals its own offset in the stream, so a report's first byte
    // tells where it was cut.
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = static_cast<uint8_t>(i);
    sim::ReportStreamSplitter s;
    EXPECT_TRUE(s.Feed(stream.data(), 50).empty());
    const auto two = s.Feed(stream.data() + 50, 100); // ends one report and all of the next
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][0], 0);
    EXPECT_EQ(two[1][0], 64);
    EXPECT_EQ(two[1][63], 127);
    // 50 + 100 = 150 bytes make two reports of 64 and leave 22; the 42 bytes fed next complete the
    // third.
    EXPECT_EQ(s.Pending(), 22u);
    const auto last = s.Feed(stream.data() + 150, 42);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0][63], 191);
    EXPECT_EQ(s.Pending(), 0u);
}
