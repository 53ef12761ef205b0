/*
 * Feeds generated firmware images to CheckFirmwareFile through real files and compares the result
 * code, message, version and checksum with expected values. The fixture writes each image into its
 * temporary folder and hands back the path, which the check then opens itself. Most cases start
 * from an image meant to pass and change one detail, so the code returned shows which test caught
 * it. zlib serves as the independent reference for the checksums, and the last test holds the
 * project's own Crc32 against it directly.
 */
#include "core/FirmwareCheck.h"
#include "CopierTestSupport.h"
#include "core/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

using namespace copier_test;
using tarnwick::CheckFirmwareFile;

namespace {

std::string InvalidMessage(int nCode) {
    return "Firmware is invalid, please check the file!\n[Error code]" + std::to_string(nCode) +
           "\n";
}

uint32_t ZlibCrc(const std::vector<uint8_t>& bytes) {
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

class FirmwareCheck : public ::testing::Test {
protected:
    // Calls that keep the default name share one path, so an image has to be checked before the
    // next one is written.
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& strName = "fw.dat") {
        const fs::path path = m_dir.Path() / strName;
        WriteFile(path, bytes);
        return path.string();
    }
    TempDir m_dir;
};

struct CheckCase {
    const char* pszName;
    std::vector<uint8_t> image;
    int32_t nExpected;
};

// Works on its own copy, so calls can be nested to damage two places. The offset is not
// range-checked and must lie inside the image.
std::vector<uint8_t> With(std::vector<uint8_t> image, size_t nOffset, uint8_t nValue) {
    image[nOffset] = nValue;
    return image;
}

} // namespace

TEST_F(FirmwareCheck, TableOfImages) {
    // The info block takes 20 bytes: from 0x4E00 (19968) it ends at 19988, from 0x5200 (20992) at
    // 21012. Those sums are the "just fits" lengths in the table.
    const size_t N = 0x4E00;
    const size_t R = 0x5200;
    // 'R' image whose block at 0x4E00 would fail every comparison if it were looked at.
    std::vector<uint8_t> rImage = MakeImage({.nLength = 30000, .cMarkerB = 'R'});
    std::fill(rImage.begin() + N, rImage.begin() + N + 20, uint8_t{0xEE});
    // 'R' image with a perfect block at 0x4E00 but a wrong tag at 0x5200.
    std::vector<uint8_t> rWrongBlock = MakeImage({.nLength = 30000, .cMarkerB = 'R'});
    // The good block must be copied before the tag at R is damaged, or both places would hold the
    // wrong tag and the case could not tell which one was read.
    std::copy(rWrongBlock.begin() + R, rWrongBlock.begin() + R + 20, rWrongBlock.begin() + N);
    rWrongBlock[R + 1] ^= 0xFF;

    // Too short, too long and a cut info block all give -2, so only the lengths tell these cases
    // apart: 19984 passes the minimum but ends 4 bytes before the block does.
    const CheckCase cases[] = {
        {"shortest length, info block cut", MakeImage({.nLength = 19984}), -2},
        {"info block just fits", MakeImage({.nLength = 19988}), 0},
        {"one below the minimum", MakeImage({.nLength = 19983}), -2},
        {"largest length", MakeImage({.nLength = 131071}), 0},
        // Marker A is broken too: the size test must come first.
        {"one above the maximum", With(MakeImage({.nLength = 131072}), 10, 'X'), -2},
        {"R block cut", MakeImage({.nLength = 21011, .cMarkerB = 'R'}), -2},
        {"R block just fits", MakeImage({.nLength = 21012, .cMarkerB = 'R'}), 0},
        {"comma accepted as marker A", MakeImage({.cMarkerA = ','}), 0},
        {"R reads 0x5200, not 0x4E00", rImage, 0},
        {"R ignores a good block at 0x4E00", rWrongBlock, -5},
        {"marker A wrong", MakeImage({.cMarkerA = '1'}), -3},
        {"marker B wrong", With(MakeImage({}), 12, 'n'), -4},
        {"tag differs", With(MakeImage({}), N + 3, 'x'), -5},
        {"marker A copy differs", With(MakeImage({}), N + 12, ','), -6},
        {"marker B copy differs", With(MakeImage({}), N + 14, 'R'), -7},
        // The first difference decides.
        {"tag and marker copies differ", With(With(MakeImage({}), N, 0), N + 14, 0), -5},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const auto result = CheckFirmwareFile(Write(c.image));
        EXPECT_EQ(result.nResult, c.nExpected);
        if (c.nExpected == 0) {
            EXPECT_EQ(result.strMessage, "");
            EXPECT_EQ(result.nCrc, ZlibCrc(c.image));
        } else {
            EXPECT_EQ(result.strMessage, InvalidMessage(c.nExpected));
            EXPECT_EQ(result.strVersion, "");
        }
    }
}

TEST_F(FirmwareCheck, VersionText) {
    // The minor number is padded to at least two digits and never cut: 5 gives "05", 123 stays
    // "123".
    EXPECT_EQ(CheckFirmwareFile(Write(MakeImage({.nMajor = 1, .nMinor = 5}))).strVersion, "V1.05");
    EXPECT_EQ(CheckFirmwareFile(Write(MakeImage({.nMajor = 2, .nMinor = 123}))).strVersion,
              "V2.123");
    EXPECT_EQ(CheckFirmwareFile(Write(MakeImage({.nMajor = 255, .nMinor = 0}))).strVersion,
              "V255.00");
}

TEST_F(FirmwareCheck, ChecksumKeepsLeadingZeros) {
    // Vary a byte the check does not look at until the CRC starts with a zero digit.
    std::vector<uint8_t> image = MakeImage({});
    // About one CRC in sixteen is below 0x10000000, so a few dozen rounds normally suffice; the
    // two bytes allow 65536 different images.
    for (int n = 0; ZlibCrc(image) >= 0x10000000u; ++n) {
        image[100] = static_cast<uint8_t>(n);
        image[101] = static_cast<uint8_t>(n >> 8);
    }
    const auto result = CheckFirmwareFile(Write(image));
    ASSERT_EQ(result.nResult, 0);
    char szExpected[9];
    std::snprintf(szExpected, sizeof szExpected, "%08X", ZlibCrc(image));
    EXPECT_EQ(result.strCheckSum, szExpected);
    EXPECT_EQ(result.strCheckSum.size(), 8u);
    EXPECT_EQ(result.strCheckSum[0], '0');
}

TEST_F(FirmwareCheck, CannotOpenGivesOnlyThatMessage) {
    const std::string strMissing = (m_dir.Path() / "no such file.dat").string();
    const std::string strFolder = m_dir.Path().string();
    // A folder exists but is no readable file, so it must end in -1 like a missing path.
    for (const std::string& strPath : {strMissing, strFolder, std::string()}) {
        SCOPED_TRACE(strPath);
        const auto result = CheckFirmwareFile(strPath);
        EXPECT_EQ(result.nResult, -1);
        EXPECT_EQ(result.strMessage, "Can't open the file:\n" + strPath + "\n");
    }
}

TEST(Crc32, KnownValueAndZlibAgreement) {
    EXPECT_EQ(tarnwick::Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(tarnwick::Crc32("", 0), 0u);
    // Length 1 halves to 0, so the continued CRC there starts from an empty first block.
    for (size_t nLength : {1u, 3u, 255u, 4096u, 131071u}) {
        const std::vector<uint8_t> bytes = RandomBytes(nLength, static_cast<uint32_t>(nLength));
        EXPECT_EQ(tarnwick::Crc32(bytes.data(), bytes.size()), ZlibCrc(bytes)) << nLength;
        // Continuing over a second block gives the CRC of the whole.
        const size_t nHalf = nLength / 2;
        const uint32_t nFirst = tarnwick::Crc32(bytes.data(), nHalf);
        EXPECT_EQ(tarnwick::Crc32(bytes.data() + nHalf, nLength - nHalf, nFirst), ZlibCrc(bytes));
    }
}
