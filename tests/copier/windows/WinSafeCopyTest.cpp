#include "windows/WinSafeCopy.h"
#include "CopierTestSupport.h"
#include "core/CopyStop.h"
#include "windows/WinGamepadDrives.h"
#include "windows/WinText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace copier_test;
using tarnwick::CopyFailure;
using tarnwick::CopyOutcome;
using tarnwick::GamepadDrive;

namespace {

std::string Utf8(const fs::path& path) {
    return tarnwick::Utf8FromWide(path.wstring());
}

// A folder standing in for a gamepad drive, as the scan would have found it.
GamepadDrive DriveAt(const fs::path& folder) {
    GamepadDrive drive;
    drive.strRoot = Utf8(folder);
    drive.strLabel = "V1_05";
    drive.nDevice = tarnwick::VolumeSerialOf(drive.strRoot).value_or(0);
    return drive;
}

CopyOutcome Copy(const std::vector<uint8_t>& image, const fs::path& source,
                 const GamepadDrive& drive) {
    int64_t nNow = 100;
    // Verified, so that the read-back (uncached, in whole blocks) runs too.
    return tarnwick::CopyFirmwareOntoDrive(
        image, Utf8(source), drive, [&nNow] { return nNow++; }, true);
}

TEST(WinSafeCopy, WritesTheCheckedBytesUnderTheSourceNameAndReplacesAnOldCopy) {
    TempDir dir;
    const fs::path source = dir.Path() / "src" / "fw v1.05.dat";
    const fs::path folder = dir.Path() / "drive";
    fs::create_directories(folder);
    const auto image = RandomBytes(150 * 1024, 7); // more than one read-back block
    // The file changed after its check: the bytes that were checked go, not the file's.
    WriteFile(source, RandomBytes(100, 8));
    WriteFile(folder / "fw v1.05.dat", RandomBytes(10, 9)); // an older, shorter copy

    const CopyOutcome outcome = Copy(image, source, DriveAt(folder));
    EXPECT_EQ(outcome.failure, CopyFailure::None);
    EXPECT_EQ(outcome.nErrno, 0);
    EXPECT_LT(outcome.nStartSeconds, outcome.nEndSeconds);
    EXPECT_EQ(ReadFile(folder / "fw v1.05.dat"), image);

    // An older copy longer than the image leaves no tail behind.
    WriteFile(folder / "fw v1.05.dat", RandomBytes(image.size() + 5000, 10));
    EXPECT_EQ(Copy(image, source, DriveAt(folder)).failure, CopyFailure::None);
    EXPECT_EQ(ReadFile(folder / "fw v1.05.dat"), image);

    // A source named relative to a drive's current folder ("Q:fw.dat") gives its plain name,
    // not a stream of a file named "Q".
    EXPECT_EQ(Copy(image, fs::path(L"Q:fw.dat"), DriveAt(folder)).failure, CopyFailure::None);
    EXPECT_EQ(ReadFile(folder / "fw.dat"), image);
    fs::remove(folder / "fw.dat");

    // A root such as E:\ ends in a separator already.
    GamepadDrive withSeparator = DriveAt(folder);
    withSeparator.strRoot += "\\";
    EXPECT_EQ(Copy(image, source, withSeparator).failure, CopyFailure::None);
    EXPECT_EQ(ReadFile(folder / "fw v1.05.dat"), image);
}

TEST(WinSafeCopy, NamesAreTakenLiterally) {
    TempDir dir;
    const fs::path folder = dir.Path() / "drive";
    fs::create_directories(folder);
    // (| < > " are not allowed in Windows file names at all.)
    const wchar_t* const names[] = {L"a & b.dat", L"(x) && y.dat", L"^caret%PATH%.dat",
                                    L"-leading.dat", L"\u56fa\u4ef6 \u00fc.dat"};
    for (const wchar_t* name : names) {
        SCOPED_TRACE(tarnwick::Utf8FromWide(name));
        const auto image = RandomBytes(100, 3);
        EXPECT_EQ(Copy(image, dir.Path() / name, DriveAt(folder)).failure, CopyFailure::None);
        EXPECT_EQ(ReadFile(folder / name), image);
    }
    size_t nFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, std::size(names)) << "something else appeared on the drive";
}

TEST(WinSafeCopy, RefusesAnotherVolumeAMissingFolderAndTheSourceItself) {
    TempDir dir;
    const fs::path folder = dir.Path() / "drive";
    fs::create_directories(folder);
    const auto image = RandomBytes(100, 4);

    GamepadDrive swapped = DriveAt(folder);
    swapped.nDevice ^= 1; // another stick now behind the same letter
    CopyOutcome outcome = Copy(image, dir.Path() / "fw.dat", swapped);
    EXPECT_EQ(outcome.failure, CopyFailure::DriveChanged);
    EXPECT_FALSE(fs::exists(folder / "fw.dat"));

    GamepadDrive gone = DriveAt(folder);
    gone.strRoot = Utf8(dir.Path() / "unplugged");
    EXPECT_EQ(Copy(image, dir.Path() / "fw.dat", gone).failure, CopyFailure::DriveChanged);

    // The firmware file already on the drive: opening it for writing would truncate it.
    WriteFile(folder / "fw.dat", image);
    outcome = Copy(RandomBytes(100, 5), folder / "fw.dat", DriveAt(folder));
    EXPECT_EQ(outcome.failure, CopyFailure::SameFile);
    EXPECT_EQ(outcome.nErrno, EEXIST);
    EXPECT_EQ(ReadFile(folder / "fw.dat"), image) << "the source was changed";
}

// A stop asked for (Ctrl-C, Ctrl-Break, closing the console) before the copy touched the drive
// leaves everything there as it was.
TEST(WinSafeCopy, StopBeforeTheFirstByteTouchesNothing) {
    TempDir dir;
    const fs::path folder = dir.Path() / "drive";
    fs::create_directories(folder);
    const auto old = RandomBytes(300, 1);
    WriteFile(folder / "old.dat", old);
    {
        const tarnwick::CCopyStopSignals signals;
        tarnwick::RequestCopyStop(SIGINT);
        for (const char* pszName : {"old.dat", "new.dat"}) {
            SCOPED_TRACE(pszName);
            const CopyOutcome outcome =
                Copy(RandomBytes(100, 2), dir.Path() / "src" / pszName, DriveAt(folder));
            EXPECT_EQ(outcome.failure, CopyFailure::Stopped);
            EXPECT_FALSE(outcome.bTargetLeft);
        }
        EXPECT_EQ(tarnwick::CopyStopSignal(), SIGINT);
    }
    EXPECT_EQ(ReadFile(folder / "old.dat"), old);
    EXPECT_FALSE(fs::exists(folder / "new.dat"));
    // The next copy starts afresh.
    const tarnwick::CCopyStopSignals signals;
    EXPECT_EQ(Copy(RandomBytes(100, 2), dir.Path() / "new.dat", DriveAt(folder)).failure,
              CopyFailure::None);
}

// Only a file (or nothing) under the firmware's name is written: a folder, or a name Windows
// turns into a device in any folder, is refused before anything is opened for writing, and
// stays as it was.
TEST(WinSafeCopy, OnlyARegularFileIsWritten) {
    TempDir dir;
    const fs::path folder = dir.Path() / "drive";
    struct Row {
        const wchar_t* pszName;
        bool bFolder;           // a folder holds the name
        const char* pszRefusal; // null: written
    };
    const Row rows[] = {
        {L"fw.dat", false, nullptr},
        {L"fw.dat", true, "fw.dat on V1_05 is a folder, not a file: nothing was written"},
        {L"NUL", false, "NUL on V1_05 is a device node, not a file: nothing was written"},
        {L"con.dat", false, "con.dat on V1_05 is a device node, not a file: nothing was written"},
        {L"COM1 .dat", false,
         "COM1 .dat on V1_05 is a device node, not a file: nothing was written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(tarnwick::Utf8FromWide(row.pszName));
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (row.bFolder) {
            fs::create_directories(folder / row.pszName / "inside");
        }
        const auto image = RandomBytes(100, 6);
        // The source need not exist: the bytes were read and checked before.
        const CopyOutcome outcome = Copy(image, dir.Path() / "src" / row.pszName, DriveAt(folder));
        if (row.pszRefusal == nullptr) {
            EXPECT_EQ(outcome.failure, CopyFailure::None);
            EXPECT_EQ(ReadFile(folder / row.pszName), image);
            continue;
        }
        EXPECT_EQ(outcome.failure, CopyFailure::NotAFile);
        EXPECT_EQ(outcome.strRefusal, row.pszRefusal);
        EXPECT_FALSE(outcome.bTargetLeft);
        if (row.bFolder) {
            EXPECT_TRUE(fs::is_directory(folder / row.pszName / "inside"));
        } else {
            EXPECT_TRUE(fs::is_empty(folder)) << "something was created on the drive";
        }
    }

    // No file name at all.
    EXPECT_EQ(Copy(RandomBytes(100, 6), fs::path(Utf8(dir.Path()) + "\\"), DriveAt(folder)).failure,
              CopyFailure::Write);
}

} // namespace
