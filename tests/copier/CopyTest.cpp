#include "CopierTestSupport.h"
#include "CopyToDrives.h"
#include "SafeCopy.h"
#include "TarnwickTexts.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace copier_test;
using tarnwick::CopyFileIntoFolder;
using tarnwick::GamepadDrive;

namespace {

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Records what the window would be told, in order.
class RecordingObserver : public tarnwick::CopyObserver {
public:
    void OnFileChecked(const tarnwick::FirmwareCheckResult& result) override {
        events.push_back("check " + std::to_string(result.nResult));
    }
    void OnCopyStarting(const GamepadDrive& drive) override {
        events.push_back("copy " + fs::path(drive.strRoot).filename().string());
    }
    void OnCopyResult(const std::string& strShown) override {
        events.push_back("shown " + strShown);
    }
    void OnNoGamepadDrive() override { events.push_back("no drive"); }

    std::vector<std::string> events;
};

// Each reading advances by the next step; steps repeat.
tarnwick::SecondsClock SteppingClock(std::vector<int64_t> steps) {
    return [steps, nNow = int64_t{1000}, i = size_t{0}]() mutable {
        nNow += steps[i++ % steps.size()];
        return nNow;
    };
}

} // namespace

TEST(SafeCopy, CopiesContentUnderTheSameName) {
    TempDir dir;
    const std::vector<uint8_t> content = RandomBytes(200 * 1024 + 7, 3);
    WriteFile(dir.Path() / "src/firmware.dat", content);
    fs::create_directories(dir.Path() / "drive");
    // An older file of the same name is replaced, not appended to.
    WriteFile(dir.Path() / "drive/firmware.dat", RandomBytes(300 * 1024, 4));

    ASSERT_TRUE(CopyFileIntoFolder((dir.Path() / "src/firmware.dat").string(),
                                   (dir.Path() / "drive").string()));
    EXPECT_EQ(ReadFile(dir.Path() / "drive/firmware.dat"), content);
    EXPECT_EQ(FolderEntries(dir.Path() / "drive"), std::vector<std::string>{"firmware.dat"});
}

TEST(SafeCopy, HostileNamesAreTakenLiterally) {
    const char* names[] = {
        "fw 1.dat", "a&b|c<d>e^f.dat",     "'q' \"d\".dat",   "$(touch pwned).dat",
        "-rf.dat",  "`touch pwned`;x.dat", "fw\nnewline.dat", "*.dat",
    };
    for (const char* pszName : names) {
        SCOPED_TRACE(pszName);
        TempDir dir;
        const fs::path source = dir.Path() / "src & <dir> | $(x)" / pszName;
        const std::vector<uint8_t> content = RandomBytes(1000, 5);
        WriteFile(source, content);
        // Decoys a split or globbed name would pick up.
        WriteFile(source.parent_path() / "fw", {1});
        WriteFile(source.parent_path() / "other.dat", {2});
        const fs::path drive = dir.Path() / "drive 'V1_05' & x";
        fs::create_directories(drive);

        ASSERT_TRUE(CopyFileIntoFolder(source.string(), drive.string()));
        EXPECT_EQ(FolderEntries(drive), std::vector<std::string>{pszName});
        EXPECT_EQ(ReadFile(drive / pszName), content);
        EXPECT_FALSE(fs::exists("pwned"));
        EXPECT_FALSE(fs::exists(dir.Path() / "pwned"));
    }
}

TEST(SafeCopy, FailingDestinationsReportFailure) {
    TempDir dir;
    const fs::path source = dir.Path() / "fw.dat";
    WriteFile(source, RandomBytes(5000, 6));

    const fs::path occupied = dir.Path() / "occupied";
    fs::create_directories(occupied / "fw.dat"); // a folder holds the file's name
    const fs::path full = dir.Path() / "full";
    fs::create_directories(full);
    fs::create_symlink("/dev/full", full / "fw.dat"); // every write fails with ENOSPC

    for (const fs::path& target : {dir.Path() / "unplugged", occupied, full}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(CopyFileIntoFolder(source.string(), target.string()));
    }

    if (::geteuid() != 0) {
        const fs::path readOnly = dir.Path() / "read-only";
        fs::create_directories(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(CopyFileIntoFolder(source.string(), readOnly.string()));
    }
    EXPECT_FALSE(CopyFileIntoFolder((dir.Path() / "missing.dat").string(), full.string()));
}

TEST(SafeCopy, RefusesToCopyAFileOntoItself) {
    TempDir dir;
    const std::vector<uint8_t> content = RandomBytes(5000, 7);
    WriteFile(dir.Path() / "fw.dat", content);
    fs::create_directory_symlink(dir.Path(), dir.Path() / "same-drive");

    EXPECT_FALSE(
        CopyFileIntoFolder((dir.Path() / "fw.dat").string(), (dir.Path() / "same-drive").string()));
    EXPECT_EQ(ReadFile(dir.Path() / "fw.dat"), content);
}

TEST(CopyResult, ThreeSecondRule) {
    using tarnwick::CopyResultText;
    struct Case {
        bool bCopied;
        int64_t nStart, nEnd;
        const char* pszExpected;
    };
    const Case cases[] = {
        {true, 100, 102, tarnwick::kResultCheckModel}, {true, 100, 103, tarnwick::kResultSuccess},
        {true, 100, 100, tarnwick::kResultCheckModel}, {true, 100, 160, tarnwick::kResultSuccess},
        {false, 100, 103, tarnwick::kResultUnplug},    {false, 100, 100, tarnwick::kResultUnplug},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CopyResultText(c.bCopied, c.nStart, c.nEnd), c.pszExpected)
            << c.bCopied << " " << c.nEnd - c.nStart;
    }
}

class CopyToDrives : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFirmware = (m_dir.Path() / "fw.dat").string();
        m_content = MakeImage({.nLength = 40000});
        WriteFile(m_strFirmware, m_content);
    }
    GamepadDrive Drive(const std::string& strName, bool bPresent = true) {
        const fs::path root = m_dir.Path() / strName;
        if (bPresent) {
            fs::create_directories(root);
        }
        return {root.string(), "V1_05"};
    }
    int Run(const std::vector<GamepadDrive>& drives, tarnwick::SecondsClock clock) {
        return tarnwick::CopyFirmwareToDrives(m_strFirmware, drives, m_observer, clock);
    }

    TempDir m_dir;
    std::string m_strFirmware;
    std::vector<uint8_t> m_content;
    RecordingObserver m_observer;
    const std::string m_strSuccess = std::string("shown ") + tarnwick::kResultSuccess;
    const std::string m_strUnplug = std::string("shown ") + tarnwick::kResultUnplug;
    const std::string m_strModel = std::string("shown ") + tarnwick::kResultCheckModel;
};

TEST_F(CopyToDrives, NoDrive) {
    EXPECT_EQ(Run({}, SteppingClock({3})), -4);
    EXPECT_EQ(m_observer.events, std::vector<std::string>{"no drive"});
}

TEST_F(CopyToDrives, CopiesOntoEveryDriveAndJudgesByTime) {
    const std::vector<GamepadDrive> drives = {Drive("pad1"), Drive("pad2")};
    EXPECT_EQ(Run(drives, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check 0", "copy pad1", m_strSuccess,
                                                           "check 0", "copy pad2", m_strSuccess}));
    EXPECT_EQ(ReadFile(m_dir.Path() / "pad1/fw.dat"), m_content);
    EXPECT_EQ(ReadFile(m_dir.Path() / "pad2/fw.dat"), m_content);

    m_observer.events.clear();
    EXPECT_EQ(Run({Drive("pad1")}, SteppingClock({2})), 0);
    EXPECT_EQ(m_observer.events.back(), m_strModel);
}

TEST_F(CopyToDrives, EarlierFailureIsNotHiddenByLaterSuccess) {
    EXPECT_EQ(Run({Drive("gone", false), Drive("pad")}, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check 0", "copy gone", m_strUnplug,
                                                           "check 0", "copy pad", m_strUnplug}));
    EXPECT_EQ(ReadFile(m_dir.Path() / "pad/fw.dat"), m_content);

    // Too fast on the first drive, in time on the second: still a failure on show.
    m_observer.events.clear();
    EXPECT_EQ(Run({Drive("pad1"), Drive("pad2")}, SteppingClock({1, 1, 3, 3})), 0);
    EXPECT_EQ(m_observer.events.back(), m_strModel);

    // A later failure replaces an earlier success.
    m_observer.events.clear();
    EXPECT_EQ(Run({Drive("pad1"), Drive("gone", false)}, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events.back(), m_strUnplug);
}

TEST_F(CopyToDrives, InvalidFileIsCopiedNowhere) {
    m_content[10] = 'X';
    WriteFile(m_strFirmware, m_content);
    EXPECT_EQ(Run({Drive("pad1"), Drive("pad2")}, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check -3", "check -3"}));
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "pad1"));
    EXPECT_TRUE(fs::is_empty(m_dir.Path() / "pad2"));
}
