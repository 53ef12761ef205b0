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
#include "FirmwareImage.h"
#include "Language.h"
#include "PublicFunc.h"
#include "ScriptedWindow.h"
#include "Trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutLE32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Section {
    uint32_t version;
    uint32_t address;
    uint32_t length;      // header word 2
    std::size_t dataSize; // bytes that really follow
};

Bytes BuildImage(const std::vector<Section>& sections, std::size_t tail = 0) {
    Bytes out;
    uint8_t fill = 1;
    for (const Section& s : sections) {
        PutLE32(out, s.version);
        PutLE32(out, s.address);
        PutLE32(out, s.length);
        for (uint32_t w = 3; w < 7; ++w)
            PutLE32(out, 0xA0A0A0A0 + w);
        for (std::size_t i = 0; i < s.dataSize; ++i)
            out.push_back(fill++);
    }
    out.insert(out.end(), tail, 0xEE);
    return out;
}

Section Sec(uint32_t length, uint32_t version = 105, uint32_t address = 0x8000) {
    return Section{version, address, length, length};
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<ScriptedWindow>(std::make_shared<FakeHidPlatform>());
        dir = std::filesystem::temp_directory_path() /
              ("image-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        CloseFirmwareFile();
        window.reset();
        std::filesystem::remove_all(dir);
    }
    void Use(const Bytes& image) {
        const std::filesystem::path file = dir / "fw image.dat";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
        window->m_strFilePathName = Utf8ToWide(file.string());
        contents = image;
    }
    // Sends data chunk by chunk as a session does, until the first section is
    // out; returns the bytes read.
    Bytes ReadFirstSection(int* chunks) {
        Bytes read;
        *chunks = 0;
        while (window->m_SendOffset < window->m_SectionLength) {
            uint32_t n = ReadFirmwareChunk();
            if (n == 0)
                break;
            read.insert(read.end(), window->m_FirmwareData, window->m_FirmwareData + n);
            window->m_SendOffset += n;
            ++*chunks;
        }
        return read;
    }

    std::unique_ptr<ScriptedWindow> window;
    std::filesystem::path dir;
    Bytes contents;
};

} // namespace

TEST_F(ImageTest, FirstHeaderGivesTheSectionWords) {
    Use(BuildImage({Sec(1000, 0x00020105, 0x08004000)}));
    window->m_SendOffset = 77;
    ASSERT_TRUE(ReadFirstHeader());
    EXPECT_EQ(window->m_SectionVersion, 0x00020105u);
    EXPECT_EQ(window->m_SectionAddress, 0x08004000u);
    EXPECT_EQ(window->m_SectionLength, 1000u);
    EXPECT_EQ(window->m_SendOffset, 0u);
    EXPECT_EQ(Bytes(window->m_FileHeader, window->m_FileHeader + 28),
              Bytes(contents.begin(), contents.begin() + 28));

    window->m_strFilePathName = Utf8ToWide((dir / "missing.dat").string());
    EXPECT_FALSE(ReadFirstHeader());
}

TEST_F(ImageTest, Measurement) {
    struct Case {
        const char* name;
        Bytes image;
        uint32_t total;
        bool offsetErr;
    } cases[] = {
        {"one section", BuildImage({Sec(1000)}), 1000, false},
        {"two sections", BuildImage({Sec(4096), Sec(2048)}), 6144, false},
        {"stray tail bytes", BuildImage({Sec(1000)}, 27), 1000, false},
        {"length past the end", BuildImage({Section{105, 0, 2000, 1000}}), 0, true},
        {"28 bytes, length 0", BuildImage({Sec(0)}), 0, false},
        {"length that wraps 32 bits", BuildImage({Section{105, 0, 0xFFFFFFF0u, 40}, Sec(8)}), 0,
         true},
        {"second length wraps", BuildImage({Sec(64), Section{105, 0, 0xFFFFFFFFu - 27, 64}}), 0,
         true},
        {"empty file", Bytes{}, 0, true},
    };
    for (const Case& c : cases) {
        trace::Capture capture;
        Use(c.image);
        EXPECT_EQ(GetFirmwareTotalLength(), c.total) << c.name;
        EXPECT_EQ(capture.HasMessage("offset err\n"), c.offsetErr) << c.name;
    }
    trace::Capture capture;
    window->m_strFilePathName = Utf8ToWide((dir / "missing.dat").string());
    EXPECT_EQ(GetFirmwareTotalLength(), 0u);
    EXPECT_TRUE(capture.HasMessage("fopen err, get file length fail\n"));
}

TEST_F(ImageTest, OneSectionGoesOutInThirtyTwoByteChunks) {
    Use(BuildImage({Sec(1000)}));
    ASSERT_TRUE(ReadFirstHeader());
    ASSERT_TRUE(OpenFirmwareData());
    int chunks = 0;
    Bytes read = ReadFirstSection(&chunks);
    EXPECT_EQ(chunks, 32);
    EXPECT_EQ(window->m_SendOffset, 1000u);
    EXPECT_EQ(read, Bytes(contents.begin() + 28, contents.end()));
}

TEST_F(ImageTest, SecondSectionIsTakenWhereTheFirstEnded) {
    Use(BuildImage({Sec(4096), Sec(2048, 0x00010203, 0x20000)}));
    ASSERT_TRUE(ReadFirstHeader());
    ASSERT_TRUE(OpenFirmwareData());
    int chunks = 0;
    ReadFirstSection(&chunks);
    EXPECT_EQ(chunks, 128);

    trace::Capture capture;
    g_bATSection = 0;
    EXPECT_EQ(TakeATSection(), ATSectionResult::Accepted);
    EXPECT_TRUE(capture.HasMessage("update AT next\n"));
    EXPECT_EQ(std::ftell(window->m_pFirmwareFile), 4152);
    EXPECT_EQ(window->m_SectionVersion, 0x00010203u);
    EXPECT_EQ(window->m_SectionAddress, 0x20000u);
    EXPECT_EQ(window->m_SectionLength, 2048u);
    EXPECT_EQ(g_bATSection, 1u);
}

TEST_F(ImageTest, SecondSectionIsRejected) {
    struct Case {
        const char* name;
        Bytes image;
        int chunks;
    } cases[] = {
        // The 126th chunk holds the last 10 bytes of the first section and 22
        // bytes of the second header: what follows is no header.
        {"first section not a multiple of 32", BuildImage({Sec(4010), Sec(2048)}), 126},
        {"three sections", BuildImage({Sec(64), Sec(64), Sec(64)}), 2},
        {"version word 0", BuildImage({Sec(64), Sec(64, 0)}), 2},
    };
    for (const Case& c : cases) {
        Use(c.image);
        ASSERT_TRUE(ReadFirstHeader());
        ASSERT_TRUE(OpenFirmwareData());
        int chunks = 0;
        ReadFirstSection(&chunks);
        EXPECT_EQ(chunks, c.chunks) << c.name;
        trace::Capture capture;
        EXPECT_EQ(TakeATSection(), ATSectionResult::Rejected) << c.name;
        EXPECT_TRUE(capture.HasMessage("AT header err\n")) << c.name;
        CloseFirmwareFile();
    }
}

TEST_F(ImageTest, ShortSecondHeaderIsTheEndOfTheFile) {
    Use(BuildImage({Sec(64)}, 20));
    ASSERT_TRUE(ReadFirstHeader());
    ASSERT_TRUE(OpenFirmwareData());
    int chunks = 0;
    ReadFirstSection(&chunks);
    trace::Capture capture;
    EXPECT_EQ(TakeATSection(), ATSectionResult::ShortHeader);
    EXPECT_TRUE(capture.HasMessage("AT32 file err\n"));
}

TEST(VersionText, DeviceAndFileVersions) {
    ScriptedWindow window(std::make_shared<FakeHidPlatform>());
    EXPECT_EQ(FormatDeviceVersion(0xFFFFFFFF), L"?");
    EXPECT_EQ(FormatDeviceVersion(105), L"V1.05");
    EXPECT_EQ(FormatDeviceVersion(0x00010064), L"V1.00  Beta1");
    EXPECT_EQ(FormatDeviceVersion(0x00020105), L"V2.61  Beta2");

    EXPECT_EQ(FormatFileVersionPrompt(105, 0), L"Update firmware version: V1.05");
    EXPECT_EQ(FormatFileVersionPrompt(0x00020105, 0), L"Update firmware version: V2.61  Beta2");
    // Without a beta number the whole word is divided.
    EXPECT_EQ(FormatFileVersionPrompt(0x01000000, 0), L"Update firmware version: V167772.16");

    SetLanguageIdForTesting(LANG_ID_JAPANESE);
    EXPECT_EQ(FormatFileVersionPrompt(123, 105),
              L"新しいファームウェアのバージョンはV1.23、現在のバージョンはV1.05です");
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
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << "de_DE.UTF-8 was not made in " << locpath;
    wchar_t comma[16];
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
    std::setlocale(LC_ALL, "C");
}
#endif
