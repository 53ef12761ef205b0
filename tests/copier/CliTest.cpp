#include "CopierTestSupport.h"
#include "Crc32.h"
#include "TarnwickCli.h"
#include "TarnwickTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using namespace copier_test;
using tarnwick::RunCommandLine;

namespace {

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_strValid = (m_tree.Root() / "fw.dat").string();
        WriteFile(m_strValid, m_image);
        std::vector<uint8_t> bad = m_image;
        bad[10] = 'X';
        m_strInvalid = (m_tree.Root() / "bad.dat").string();
        WriteFile(m_strInvalid, bad);
    }
    std::optional<int> Run(const std::vector<std::string>& args, const std::string& strInput = "",
                           int64_t nClockStep = 3) {
        m_out.str("");
        m_err.str("");
        std::istringstream in(strInput);
        tarnwick::CommandLineContext context{in, m_out, m_err, m_tree.Paths()};
        context.clock = [nNow = int64_t{0}, nClockStep]() mutable { return nNow += nClockStep; };
        return RunCommandLine(args, context);
    }

    FakeDriveTree m_tree;
    std::vector<uint8_t> m_image = MakeImage({.nLength = 30000, .nMajor = 1, .nMinor = 5});
    std::string m_strValid;
    std::string m_strInvalid;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

} // namespace

TEST_F(CommandLine, WithoutOurOptionsTheWindowOpens) {
    EXPECT_EQ(Run({}), std::nullopt);
    EXPECT_EQ(Run({"-platform", "offscreen"}), std::nullopt);
}

TEST_F(CommandLine, Check) {
    EXPECT_EQ(Run({"--check", m_strValid}), 0);
    char szCrc[9];
    std::snprintf(szCrc, sizeof szCrc, "%08X", tarnwick::Crc32(m_image.data(), m_image.size()));
    EXPECT_EQ(m_out.str(), "code: 0\nversion: V1.05\ncrc32: " + std::string(szCrc) + "\n");

    EXPECT_EQ(Run({"--check", m_strInvalid}), tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_out.str(), "code: -3\nversion: \ncrc32: \n");
    EXPECT_EQ(m_err.str(), "Firmware is invalid, please check the file! [Error code]-3\n");

    EXPECT_EQ(Run({"--check", (m_tree.Root() / "missing.dat").string()}),
              tarnwick::EXIT_FILE_INVALID);
    EXPECT_TRUE(m_out.str().starts_with("code: -1\n"));
}

TEST_F(CommandLine, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"--check"},
        {"--copy"},
        {"--yes"},
        {"--check", "a", "--list"},
        {"--list", "--yes"},
        {"--list", "extra"},
        {"--check", m_strValid, "--copy", m_strValid},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " ... " + args.back());
        EXPECT_EQ(Run(args), tarnwick::EXIT_USAGE);
        EXPECT_EQ(m_out.str(), "");
        EXPECT_NE(m_err.str(), "");
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string strHelp = m_out.str();
    for (const char* pszPart : {"Usage: Tarnwick", "--check FILE", "--copy FILE", "--yes", "--list",
                                "--version", "Exit status:", "64", "without a window"}) {
        EXPECT_NE(strHelp.find(pszPart), std::string::npos) << pszPart;
    }
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_EQ(m_out.str(), strHelp);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_TRUE(m_out.str().starts_with("Tarnwick ")) << m_out.str();
    EXPECT_EQ(m_out.str().back(), '\n');
}

TEST_F(CommandLine, ListAndCopyToEveryDrive) {
    EXPECT_EQ(Run({"--list"}), tarnwick::EXIT_NO_DRIVE);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), tarnwick::EXIT_NO_DRIVE);

    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V2_10", "b-pad");
    EXPECT_EQ(Run({"--list"}), 0);
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\tV1.05\n" + strB + "\tV2_10\tV2.10\n");

    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), 0);
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\tFirmware upgrade successful!\n" + strB +
                               "\tV2_10\tFirmware upgrade successful!\n");
    EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), m_image);
    EXPECT_EQ(ReadFile(fs::path(strB) / "fw.dat"), m_image);

    // Too fast: the gamepad refused it.
    EXPECT_EQ(Run({"--yes", "--copy", m_strValid}, "", 1), tarnwick::EXIT_COPY_FAILED);
    EXPECT_EQ(m_out.str(), strA +
                               "\tV1_05\tFirmware upgrade failed! Please check the gamepad "
                               "model and firmware!\n" +
                               strB +
                               "\tV2_10\tFirmware upgrade failed! Please check the gamepad "
                               "model and firmware!\n");
}

TEST_F(CommandLine, CopyAsksFirstWithoutYes) {
    const std::string strPad = AddUsbGamepad(m_tree, 16, "V1_05", "pad");
    for (const char* pszAnswer : {"", "n\n", "no\n", "x\n"}) {
        SCOPED_TRACE(pszAnswer);
        EXPECT_EQ(Run({"--copy", m_strValid}, pszAnswer), tarnwick::EXIT_NOT_CONFIRMED);
        EXPECT_NE(m_err.str().find("V1.05"), std::string::npos) << m_err.str();
        EXPECT_TRUE(fs::is_empty(strPad));
    }
    EXPECT_EQ(Run({"--copy", m_strValid}, "y\n"), 0);
    EXPECT_EQ(ReadFile(fs::path(strPad) / "fw.dat"), m_image);

    // An invalid file is refused before anyone is asked or anything is written.
    fs::remove(fs::path(strPad) / "fw.dat");
    EXPECT_EQ(Run({"--copy", m_strInvalid}, "y\n"), tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_err.str(), "Firmware is invalid, please check the file! [Error code]-3\n");
    EXPECT_TRUE(fs::is_empty(strPad));
}

TEST_F(CommandLine, FileThatTurnsInvalidIsReportedPerDrive) {
    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V1_05", "b-pad");
    std::istringstream in;
    tarnwick::CommandLineContext context{in, m_out, m_err, m_tree.Paths()};
    context.clock = [nNow = int64_t{0}]() mutable { return nNow += 3; };
    const tarnwick::DriveWriter system = tarnwick::SystemDriveWriter(m_tree.Paths());
    // After the first drive's copy, the file is swapped for a broken one.
    context.writer = [&](const std::vector<uint8_t>& image, const std::string& strSource,
                         const tarnwick::GamepadDrive& drive, const tarnwick::SecondsClock& clock) {
        const tarnwick::CopyOutcome outcome = system(image, strSource, drive, clock);
        fs::copy_file(m_strInvalid, m_strValid, fs::copy_options::overwrite_existing);
        return outcome;
    };
    EXPECT_EQ(RunCommandLine({"--copy", m_strValid, "--yes"}, context),
              tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\tFirmware upgrade successful!\n" + strB +
                               "\tV1_05\tFirmware is invalid, please check the file! [Error "
                               "code]-3\n");
    EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), m_image);
    EXPECT_TRUE(fs::is_empty(strB));
}

TEST_F(CommandLine, FailedCopyIsReportedPerDrive) {
    const std::string strBad = AddUsbGamepad(m_tree, 16, "V1_05", "a-bad");
    const std::string strPad = AddUsbGamepad(m_tree, 32, "V1_07", "b-pad");
    std::istringstream in;
    tarnwick::CommandLineContext context{in, m_out, m_err, m_tree.Paths()};
    context.clock = [nNow = int64_t{0}]() mutable { return nNow += 3; };
    const tarnwick::DriveWriter system = tarnwick::SystemDriveWriter(m_tree.Paths());
    context.writer = [&](const std::vector<uint8_t>& image, const std::string& strSource,
                         const tarnwick::GamepadDrive& drive, const tarnwick::SecondsClock& clock) {
        if (drive.strRoot == strBad) {
            return tarnwick::CopyOutcome{
                .failure = tarnwick::CopyFailure::Write, .bTargetLeft = true, .nErrno = EIO};
        }
        return system(image, strSource, drive, clock);
    };
    EXPECT_EQ(RunCommandLine({"--copy", m_strValid, "--yes"}, context), tarnwick::EXIT_COPY_FAILED);
    EXPECT_EQ(m_out.str(), strBad +
                               "\tV1_05\tFirmware upgrade failed! Please unplug USB and plug in "
                               "again! " +
                               tarnwick::kNoteTargetLeft + "\n" + strPad +
                               "\tV1_07\tFirmware upgrade successful!\n");
    EXPECT_NE(m_err.str().find(strBad + ": Input/output error"), std::string::npos) << m_err.str();
    EXPECT_EQ(ReadFile(fs::path(strPad) / "fw.dat"), m_image);
}
