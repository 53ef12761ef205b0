/*
 * Tests the copy of a firmware image onto gamepad drives at two levels, on a fake drive tree with
 * file calls that can be made to fail. The GamepadFolder tests hand an image in memory to
 * CopyFirmwareOntoDrive and check the outcome, its text and what is left on the drive. The
 * CopyToDrives tests run CopyFirmwareToDrives, which reads and checks the file for each drive
 * before copying, and compare the events an observer records. Both levels take their drives from a
 * real scan of the fake tree and their time from a scripted clock, so no test has to wait for the
 * 3-second rule.
 */
#include "CopierTestSupport.h"
#include "FakeDriveCalls.h"
#include "FakeDriveTree.h"
#include "core/CopyToDrives.h"
#include "core/SafeCopy.h"
#include "core/TarnwickTexts.h"
#include "linux/LinuxSafeCopy.h"
#include "linux/PosixFileCalls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace copier_test;
using tarnwick::CopyFailure;
using tarnwick::CopyOutcome;
using tarnwick::GamepadDrive;

namespace {

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order, so they are sorted to make comparisons
    // with a literal list stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Records what the window would be told, in order.
class RecordingObserver : public tarnwick::CopyObserver {
public:
    void OnFileChecked(const GamepadDrive&, const tarnwick::FirmwareCheckResult& result) override {
        events.push_back("check " + std::to_string(result.nResult));
        // The hook runs after the check and before the copy of the same drive begins, which lets a
        // test change the file on disk exactly between the two. An empty std::function would throw
        // when called, hence the test.
        if (onChecked) {
            onChecked();
        }
    }
    void OnCopyStarting(const GamepadDrive& drive) override {
        events.push_back("copy " + fs::path(drive.strRoot).filename().string());
    }
    void OnCopyResult(const tarnwick::DriveCopyResult& result) override {
        // The two texts can differ: strShown is what the window displays, which may still be an
        // earlier drive's failure, while strResult belongs to this drive alone.
        events.push_back("shown " + result.strShown);
        results.push_back(result.strResult);
    }
    void OnNoGamepadDrive() override { events.push_back("no drive"); }

    std::vector<std::string> events;
    std::vector<std::string> results;
    std::function<void()> onChecked;
};

// Each reading advances by the next step; steps repeat.
tarnwick::SecondsClock SteppingClock(std::vector<int64_t> steps) {
    // The lambda is mutable because it carries its own time and position. Steps {3} give 1003,
    // 1006, 1009, so two successive readings lie 3 seconds apart. Steps {1, 1, 3, 3} give 1001,
    // 1002, 1005, 1008: a first copy that takes two readings lasts 1 second and a second one lasts
    // 3. The list must not be empty, since its size is the divisor.
    return [steps, nNow = int64_t{1000}, i = size_t{0}]() mutable {
        nNow += steps[i++ % steps.size()];
        return nNow;
    };
}

// A tree with one gamepad drive, a firmware file outside that drive, and images to copy. Tests
// change the drive or the file calls first and then run one of the Copy overloads.
class GamepadFolder : public ::testing::Test {
protected:
    void SetUp() override {
        m_strRoot = AddUsbGamepad(m_tree, 16, "V1_05", "pad");
        // The drive comes from the scan rather than being filled in by hand, so its device numbers
        // and root agree with the tree's mount information, which the copy compares again before
        // it writes.
        const auto drives = tarnwick::ListGamepadDrives(m_tree.Paths(), tarnwick::VolumeProbe());
        ASSERT_EQ(drives.size(), 1u);
        m_drive = drives[0];
        m_strSource = (m_tree.Root() / "src/fw.dat").string();
        WriteFile(m_strSource, m_image);
    }
    CopyOutcome Copy(tarnwick::PosixFileCalls& calls, const GamepadDrive& drive,
                     bool bVerify = false) {
        // Steps of 3 seconds just satisfy the time rule, so a result other than success in these
        // tests comes from the copy itself and not from the clock.
        return tarnwick::CopyFirmwareOntoDrive(m_image, m_strSource, drive, m_tree.Paths(),
                                               SteppingClock({3}), bVerify, calls);
    }
    CopyOutcome Copy(tarnwick::PosixFileCalls& calls) { return Copy(calls, m_drive); }
    // The file on the drive takes the name of the source file, so this must stay in step with
    // m_strSource.
    fs::path Target() const { return fs::path(m_strRoot) / "fw.dat"; }

    FakeDriveTree m_tree;
    std::string m_strRoot;
    GamepadDrive m_drive;
    std::string m_strSource;
    // At 60000 bytes the image is long enough for write limits of 20000, 30000 and 45000 to cut it
    // off in the middle.
    const std::vector<uint8_t> m_image = MakeImage({.nLength = 60000});
    // Smaller than the new image, so that the space it frees is not enough without free space.
    const std::vector<uint8_t> m_oldImage = MakeImage({.nLength = 30000, .nMinor = 4}, 9);
};

} // namespace

TEST_F(GamepadFolder, CopyLandsWholeAndIsReadBackOnlyWhenAskedTo) {
    for (const bool bVerify : {false, true}) {
        SCOPED_TRACE(bVerify ? "verify" : "no verify");
        // An older image of the same name is replaced, not appended to.
        WriteFile(Target(), m_oldImage);
        FaultyCalls calls(m_tree);
        int nClockReadings = 0;
        // Stays at -1 when nothing is read back, which tells "never read" apart from "read before
        // the clock was".
        int nReadingsAtReadBack = -1;
        calls.onRead = [&] { nReadingsAtReadBack = nClockReadings; };
        const CopyOutcome outcome = tarnwick::CopyFirmwareOntoDrive(
            m_image, m_strSource, m_drive, m_tree.Paths(),
            [&] { return int64_t{10} * ++nClockReadings; }, bVerify, calls);

        EXPECT_EQ(outcome.failure, CopyFailure::None);
        EXPECT_EQ(ReadFile(Target()), m_image);
        // One entry also means that no temporary file is left beside the firmware.
        EXPECT_EQ(FolderEntries(m_strRoot), std::vector<std::string>{"fw.dat"});
        // The 3-second rule times the copy; a read-back comes after the second reading.
        EXPECT_EQ(nClockReadings, 2);
        EXPECT_EQ(nReadingsAtReadBack, bVerify ? 2 : -1);
        EXPECT_EQ(outcome.nEndSeconds - outcome.nStartSeconds, 10);
        EXPECT_EQ(tarnwick::CopyResultText(outcome), tarnwick::kResultSuccess);
    }
}

// The read-back must see what the drive holds, not the pages the copy left in memory: the cache
// of the file is dropped before its first byte is read back.
TEST_F(GamepadFolder, ReadBackBypassesTheCache) {
    FaultyCalls calls(m_tree);
    ASSERT_EQ(Copy(calls, m_drive, true).failure, CopyFailure::None);
    // Without this, a copy that read nothing back would satisfy the check on nReadsBefore below.
    ASSERT_GT(calls.nReads, 0);
    // Advice given on the descriptor used for writing does not count; the search wants the drop
    // made on the one the bytes are read back through.
    const auto dropped = std::find_if(calls.advice.begin(), calls.advice.end(), [](const auto& a) {
        return a.bForReading && a.nAdvice == POSIX_FADV_DONTNEED;
    });
    ASSERT_NE(dropped, calls.advice.end());
    EXPECT_EQ(dropped->nReadsBefore, 0);
}

// Whatever fails, nothing is reported as success and the firmware's name on the drive holds
// either the old image or nothing: never a cut-off or mixed one.
TEST_F(GamepadFolder, FaultTable) {
    // One way to break the copy: arrange sets up the double before the run, and expected is the
    // failure the copy must report for it.
    struct Fault {
        const char* pszName;
        std::function<void(FaultyCalls&, const std::string& strRoot)> arrange;
        CopyFailure expected;
    };
    const Fault faults[] = {
        {"write fails mid-file", [](FaultyCalls& c, auto&) { c.nWriteLimit = 20000; },
         CopyFailure::Write},
        {"drive full mid-file",
         [](FaultyCalls& c, auto&) {
             c.nWriteLimit = 45000;
             c.nWriteErrno = ENOSPC;
         },
         CopyFailure::Write},
        {"first write fails", [](FaultyCalls& c, auto&) { c.nWriteLimit = 0; }, CopyFailure::Write},
        {"EIO on fsync of the file", [](FaultyCalls& c, auto&) { c.nFailFsyncNumber = 1; },
         CopyFailure::Write},
        {"syncfs fails", [](FaultyCalls& c, auto&) { c.bFailSyncfs = true; }, CopyFailure::Write},
        {"close fails", [](FaultyCalls& c, auto&) { c.bFailClose = true; }, CopyFailure::Write},
        {"fsync of the folder fails", [](FaultyCalls& c, auto&) { c.nFailFsyncNumber = 2; },
         CopyFailure::Write},
        {"drive vanishes mid-file",
         [](FaultyCalls& c, const std::string& strRoot) {
             c.nWriteLimit = 30000;
             c.onWriteFailure = [strRoot] { fs::remove_all(strRoot); };
         },
         CopyFailure::Write},
        {"target may not be created", [](FaultyCalls& c, auto&) { c.nOpenAtErrno = EACCES; },
         CopyFailure::Write},
        {"folder may not be entered", [](FaultyCalls& c, auto&) { c.nOpenErrno = EACCES; },
         CopyFailure::Write},
        {"no room for the image", [](FaultyCalls& c, auto&) { c.nFreeBlocks = 0; },
         CopyFailure::NoSpace},
    };
    for (const bool bOldTarget : {false, true}) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(fault.pszName) + (bOldTarget ? ", old image there" : ""));
            // The row in which the drive vanishes deletes this folder, so it is made again before
            // each fault. The target goes as well, because a refused copy leaves the old image
            // behind for the next row.
            fs::create_directories(m_strRoot);
            fs::remove(Target());
            if (bOldTarget) {
                WriteFile(Target(), m_oldImage);
            }
            FaultyCalls calls(m_tree);
            fault.arrange(calls, m_strRoot);
            const CopyOutcome outcome = Copy(calls);

            EXPECT_EQ(outcome.failure, fault.expected);
            // The unlink works in all these rows, so a half-written target must be gone and must
            // not be reported as left.
            EXPECT_FALSE(outcome.bTargetLeft);
            const std::string strText = tarnwick::CopyResultText(outcome);
            EXPECT_NE(strText, tarnwick::kResultSuccess);
            EXPECT_TRUE(strText.starts_with("Firmware upgrade failed!\r\n")) << strText;
            if (fs::exists(Target())) {
                // Only a copy refused before writing may leave the old image, and only intact.
                EXPECT_TRUE(bOldTarget);
                EXPECT_EQ(calls.nWritten, 0u);
                EXPECT_EQ(ReadFile(Target()), m_oldImage);
            }
            // Skipped when the drive has vanished, since there is no folder to list. Otherwise the
            // old image may be the one entry, and a leftover temporary file beside it would make
            // two.
            if (fs::exists(m_strRoot)) {
                EXPECT_LE(FolderEntries(m_strRoot).size(), 1u);
            }
        }
    }
}

TEST_F(GamepadFolder, TargetThatCannotBeRemovedIsReported) {
    FaultyCalls calls(m_tree);
    // The write stops at 20000 bytes and removing the cut-off file then fails too. The failure
    // stays Write, and the note about the file left behind is added as a second line.
    calls.nWriteLimit = 20000;
    calls.bFailUnlink = true;
    const CopyOutcome outcome = Copy(calls);
    EXPECT_EQ(outcome.failure, CopyFailure::Write);
    EXPECT_TRUE(outcome.bTargetLeft);
    EXPECT_EQ(tarnwick::CopyResultText(outcome),
              std::string(tarnwick::kResultUnplug) + "\r\n" + tarnwick::kNoteTargetLeft);
}

TEST_F(GamepadFolder, SpaceOfTheReplacedImageCounts) {
    WriteFile(Target(), MakeImage({.nLength = 90000})); // larger than the new one
    FaultyCalls calls(m_tree);
    // No block is free, yet the copy must succeed: the 90000 bytes of the old image make room for
    // the 60000 of the new one. The fault table has the opposite case, where the old image is too
    // small.
    calls.nFreeBlocks = 0;
    const CopyOutcome outcome = Copy(calls);
    EXPECT_EQ(outcome.failure, CopyFailure::None);
    EXPECT_EQ(ReadFile(Target()), m_image);
}

// The mount point is checked right before writing; a drive that is no longer the one the scan
// found gets nothing.
TEST_F(GamepadFolder, MountNoLongerTheScannedDrive) {
    WriteFile(Target(), m_oldImage);

    FaultyCalls calls(m_tree);

    GamepadDrive otherNumber = m_drive;
    otherNumber.nMinor += 1; // mountinfo names another device at this point
    EXPECT_EQ(Copy(calls, otherNumber).failure, CopyFailure::DriveChanged);
    EXPECT_EQ(calls.nWritten, 0u);
    EXPECT_EQ(ReadFile(Target()), m_oldImage);

    // Unmounted, the folder left behind (an fstab mount point): not in mountinfo any more.
    tarnwick::DriveScanPaths paths = m_tree.Paths();
    // Only the mount list is swapped for an empty one; the folder and the old image in it remain,
    // so the folder's existence alone must not count as proof that the drive is mounted.
    paths.strMountInfo = (m_tree.Root() / "proc/self/mountinfo-after").string();
    WriteText(paths.strMountInfo, "");
    const CopyOutcome unmounted = tarnwick::CopyFirmwareOntoDrive(
        m_image, m_strSource, m_drive, paths, SteppingClock({3}), false, calls);
    EXPECT_EQ(unmounted.failure, CopyFailure::DriveChanged);
    EXPECT_EQ(tarnwick::CopyResultText(unmounted), tarnwick::kResultUnplug);

    // Something else mounted on top of the gamepad.
    m_tree.AddDisk("sda", 8, 0, false, FakeDriveTree::Bus::Ata);
    // The gamepad's own line stays in the list, and the same mount point now has a second line
    // that names device 8:0.
    m_tree.AddMountLine(8, 0, m_strRoot);
    EXPECT_EQ(Copy(calls).failure, CopyFailure::DriveChanged);

    EXPECT_EQ(calls.nWritten, 0u);
    EXPECT_EQ(ReadFile(Target()), m_oldImage);
    EXPECT_EQ(FolderEntries(m_strRoot), std::vector<std::string>{"fw.dat"});

    fs::remove_all(m_strRoot);
    EXPECT_EQ(Copy(calls, m_drive).failure, CopyFailure::DriveChanged);
    // The copy must not create a missing mount point, or the firmware would land on the system's
    // own disk.
    EXPECT_FALSE(fs::exists(m_strRoot));
}

// A folder mounted over a parent of the mount point: mountinfo still lists the gamepad there, but
// the path now leads into another filesystem, which the scan saw too.
TEST_F(GamepadFolder, OverMountedParentGetsNothing) {
    WriteFile(Target(), m_oldImage);
    FaultyCalls calls(m_tree);
    // The double reports this device for the opened folder, while the mount list is unchanged. A
    // check of the list alone would let the copy through.
    calls.folderDevice = makedev(0, 44); // the over-mount's filesystem
    const CopyOutcome outcome = Copy(calls);
    EXPECT_EQ(outcome.failure, CopyFailure::DriveChanged);
    EXPECT_EQ(tarnwick::CopyResultText(outcome), tarnwick::kResultUnplug);
    EXPECT_EQ(calls.nWritten, 0u);
    EXPECT_EQ(ReadFile(Target()), m_oldImage);

    // The folder that does lie on the gamepad's device is written.
    calls.folderDevice = makedev(m_drive.nMajor, m_drive.nMinor);
    EXPECT_EQ(Copy(calls).failure, CopyFailure::None);
    EXPECT_EQ(ReadFile(Target()), m_image);
}

TEST_F(GamepadFolder, FileAlreadyOnTheDriveIsNotCopiedOntoItself) {
    WriteFile(Target(), m_image);
    FaultyCalls calls(m_tree);
    // The image is passed in memory, apart from the source path, so the refusal depends on where
    // that path leads and not on the bytes.
    const CopyOutcome outcome = tarnwick::CopyFirmwareOntoDrive(
        m_image, Target().string(), m_drive, m_tree.Paths(), SteppingClock({3}), false, calls);
    EXPECT_EQ(outcome.failure, CopyFailure::SameFile);
    EXPECT_EQ(calls.nWritten, 0u);
    EXPECT_EQ(ReadFile(Target()), m_image);
}

// Only a regular file (or nothing) under the firmware's name is written. Anything else is
// refused before a byte changes, with the drive named and a reason, and stays as it was. The
// device nodes come from the double's looks (a test cannot make nodes); the FIFO is real, and
// a FIFO that passed the first look must neither block the copy nor get a byte.
TEST_F(GamepadFolder, OnlyARegularFileIsWritten) {
    const fs::path outside = m_tree.Root() / "outside.dat";
    struct Row {
        const char* pszKind;
        std::function<void(FaultyCalls&)> arrange; // puts the thing in place, sets the double
        const char* pszWhat;                       // what the refusal calls it; null: written
        std::function<void()> expectLeft;
    };
    // Shared by the FIFO row below: its arrange step opens the reader, and its expectLeft step
    // reads from it and closes it.
    int nFifoReader = -1;
    auto expectOld = [&] {
        // symlink_status looks at the entry itself, so a link that leads to a regular file would
        // not pass here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Target())));
        EXPECT_EQ(ReadFile(Target()), m_oldImage);
    };
    auto expectFifo = [&] { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Target()))); };
    const Row rows[] = {
        {"regular file", [&](FaultyCalls&) { WriteFile(Target(), m_oldImage); }, nullptr,
         [&] { EXPECT_EQ(ReadFile(Target()), m_image); }},
        {"nothing", [](FaultyCalls&) {}, nullptr, [&] { EXPECT_EQ(ReadFile(Target()), m_image); }},
        {"link to a file elsewhere",
         [&](FaultyCalls&) {
             WriteFile(outside, m_oldImage);
             fs::create_symlink(outside, Target());
         },
         "a link",
         [&] {
             EXPECT_TRUE(fs::is_symlink(Target()));
             EXPECT_EQ(ReadFile(outside), m_oldImage);
         }},
        {"dangling link",
         [&](FaultyCalls&) { fs::create_symlink(m_tree.Root() / "nowhere.dat", Target()); },
         "a link",
         [&] {
             EXPECT_TRUE(fs::is_symlink(Target()));
             EXPECT_FALSE(fs::exists(m_tree.Root() / "nowhere.dat"));
         }},
        {"folder", [&](FaultyCalls&) { fs::create_directories(Target() / "inside"); }, "a folder",
         [&] { EXPECT_TRUE(fs::is_directory(Target() / "inside")); }},
        {"FIFO", [&](FaultyCalls&) { ASSERT_EQ(::mkfifo(Target().c_str(), 0644), 0); },
         "a named pipe (FIFO)", expectFifo},
        {"FIFO that looked like a file, no reader",
         [&](FaultyCalls& c) {
             ASSERT_EQ(::mkfifo(Target().c_str(), 0644), 0);
             c.lookType = S_IFREG;
         },
         "something else", expectFifo},
        {"FIFO that looked like a file, with a reader",
         [&](FaultyCalls& c) {
             ASSERT_EQ(::mkfifo(Target().c_str(), 0644), 0);
             // With a reader present the copy's open can succeed, and the type is then seen on the
             // open descriptor. O_NONBLOCK is needed here as well, since opening a FIFO for
             // reading would otherwise wait for a writer.
             nFifoReader = ::open(Target().c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(nFifoReader, 0);
             c.lookType = S_IFREG;
         },
         "a named pipe (FIFO)",
         [&] {
             expectFifo();
             char c = 0;
             // read gives 0 when no writer is left and -1 when one is open but has sent nothing;
             // both mean that the pipe is empty.
             EXPECT_LE(::read(nFifoReader, &c, 1), 0); // not a byte went down the pipe
             ::close(nFifoReader);
         }},
        {"block device node",
         [&](FaultyCalls& c) {
             WriteFile(Target(), m_oldImage);
             c.lookType = S_IFBLK;
         },
         "a device node", expectOld},
        {"character device node",
         [&](FaultyCalls& c) {
             WriteFile(Target(), m_oldImage);
             c.lookType = S_IFCHR;
         },
         "a device node", expectOld},
        {"block device node put in place after the look",
         [&](FaultyCalls& c) {
             WriteFile(Target(), m_oldImage);
             // Here the first look sees a regular file and only the opened descriptor claims to be
             // a device, so the type has to be checked again after opening.
             c.openedType = S_IFBLK;
         },
         "a device node", expectOld},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszKind);
        // The rows leave links, folders and pipes behind. remove_all deletes a link itself and not
        // what it points to.
        fs::remove_all(m_strRoot);
        fs::create_directories(m_strRoot);
        FaultyCalls calls(m_tree);
        row.arrange(calls);
        const CopyOutcome outcome = Copy(calls);
        const std::string strText = tarnwick::CopyResultText(outcome);
        if (row.pszWhat == nullptr) {
            EXPECT_EQ(outcome.failure, CopyFailure::None);
            EXPECT_EQ(strText, tarnwick::kResultSuccess);
        } else {
            EXPECT_EQ(outcome.failure, CopyFailure::NotAFile);
            // For the link rows this gives "fw.dat on V1_05 is a link, not a file: nothing was
            // written" as the second line.
            EXPECT_EQ(strText, std::string("Firmware upgrade failed!\r\nfw.dat on V1_05 is ") +
                                   row.pszWhat + ", not a file: nothing was written");
            EXPECT_EQ(calls.nWritten, 0u);
            // Truncating changes a file without writing a byte, so it is counted apart from
            // nWritten.
            EXPECT_EQ(calls.nTruncates, 0);
            EXPECT_FALSE(outcome.bTargetLeft);
        }
        row.expectLeft();
        EXPECT_EQ(FolderEntries(m_strRoot), std::vector<std::string>{"fw.dat"});
    }
}

// File, source folder and drive folder all carry characters that a shell would interpret. The copy
// must use them as plain path bytes, so exactly one file with the same name arrives.
TEST(SafeCopy, HostileNamesAreTakenLiterally) {
    const char* names[] = {
        "fw 1.dat", "a&b|c<d>e^f.dat",     "'q' \"d\".dat",   "$(touch pwned).dat",
        "-rf.dat",  "`touch pwned`;x.dat", "fw\nnewline.dat", "*.dat",
    };
    for (const char* pszName : names) {
        SCOPED_TRACE(pszName);
        FakeDriveTree tree;
        const std::string strRoot = AddUsbGamepad(tree, 16, "V1_05", "drive 'V1_05' & x");
        const auto drives = tarnwick::ListGamepadDrives(tree.Paths(), tarnwick::VolumeProbe());
        ASSERT_EQ(drives.size(), 1u);
        const fs::path source = tree.Root() / "src & <dir> | $(x)" / pszName;
        // These bytes are no firmware image, yet the copy is expected to succeed: the check
        // belongs to CopyFirmwareToDrives, not to CopyFirmwareOntoDrive.
        const std::vector<uint8_t> content = RandomBytes(1000, 5);
        WriteFile(source, content);
        // Decoys a split or globbed name would pick up.
        WriteFile(source.parent_path() / "fw", {1});
        WriteFile(source.parent_path() / "other.dat", {2});

        FakeDriveCalls calls(tree);
        const CopyOutcome outcome = tarnwick::CopyFirmwareOntoDrive(
            content, source.string(), drives[0], tree.Paths(), SteppingClock({3}), false, calls);
        EXPECT_EQ(outcome.failure, CopyFailure::None);
        EXPECT_EQ(FolderEntries(strRoot), std::vector<std::string>{pszName});
        EXPECT_EQ(ReadFile(fs::path(strRoot) / pszName), content);
        // A relative path: a command run from one of the names would create its file in the
        // working directory.
        EXPECT_FALSE(fs::exists("pwned"));
        EXPECT_FALSE(fs::exists(tree.Root() / "pwned"));
    }
}

TEST(CopyResult, ThreeSecondRule) {
    using tarnwick::CopyResultText;
    struct Case {
        CopyFailure failure;
        int64_t nStart, nEnd;
        const char* pszExpected;
    };
    // The limit is inclusive: 103 - 100 = 3 seconds is a success and 2 seconds is not. Time counts
    // for None and ReadBack only. DriveChanged with 0 seconds still gives the unplug text, so such
    // a failure is not mistaken for a copy that was too fast.
    const Case cases[] = {
        {CopyFailure::None, 100, 102, tarnwick::kResultCheckModel},
        {CopyFailure::None, 100, 103, tarnwick::kResultSuccess},
        {CopyFailure::None, 100, 100, tarnwick::kResultCheckModel},
        {CopyFailure::None, 100, 160, tarnwick::kResultSuccess},
        {CopyFailure::Write, 100, 103, tarnwick::kResultUnplug},
        // Verified: the time rule first, then what the drive hands back.
        {CopyFailure::ReadBack, 100, 103, tarnwick::kResultReadBackDiffers},
        {CopyFailure::ReadBack, 100, 102, tarnwick::kResultCheckModel},
        {CopyFailure::DriveChanged, 0, 0, tarnwick::kResultUnplug},
        {CopyFailure::SameFile, 0, 0, tarnwick::kResultUnplug},
        {CopyFailure::NoSpace, 0, 0, tarnwick::kResultNoSpace},
    };
    for (const Case& c : cases) {
        CopyOutcome outcome;
        outcome.failure = c.failure;
        outcome.nStartSeconds = c.nStart;
        outcome.nEndSeconds = c.nEnd;
        EXPECT_EQ(CopyResultText(outcome), c.pszExpected)
            << static_cast<int>(c.failure) << " " << c.nEnd - c.nStart;
    }
}

// Runs the whole sequence over several drives with one shared observer. A test that runs it more
// than once clears the observer's events in between, because they accumulate.
class CopyToDrives : public ::testing::Test {
protected:
    void SetUp() override {
        m_strFirmware = (m_tree.Root() / "fw.dat").string();
        WriteFile(m_strFirmware, m_content);
    }
    // Scanned drives, in mount-point order.
    std::vector<GamepadDrive> Drives(const std::vector<std::string>& names) {
        for (const std::string& strName : names) {
            AddUsbGamepad(m_tree, m_nNextMinor, "V1_05", strName);
            // Each drive gets its own minor number (16, 32, ...), and the counter lives in the
            // fixture, so a second call would not reuse one.
            m_nNextMinor += 16;
        }
        // The scan covers the whole tree, so the result holds the drives of earlier calls too.
        return tarnwick::ListGamepadDrives(m_tree.Paths(), tarnwick::VolumeProbe());
    }
    int Run(const std::vector<GamepadDrive>& drives, tarnwick::SecondsClock clock) {
        return tarnwick::CopyFirmwareToDrives(
            m_strFirmware, drives, m_observer, clock,
            tarnwick::SystemDriveWriter(m_tree.Paths(), false, m_calls));
    }
    fs::path Root(const std::string& strName) const { return m_tree.Root() / "media" / strName; }

    FakeDriveTree m_tree;
    // Must be declared after m_tree, since members are initialised in order of declaration and
    // this one is built from the tree.
    FakeDriveCalls m_calls{m_tree};
    unsigned m_nNextMinor = 16;
    std::string m_strFirmware;
    // Not const, because a test damages it and writes it again.
    std::vector<uint8_t> m_content = MakeImage({.nLength = 40000});
    RecordingObserver m_observer;
    const std::string m_strSuccess = std::string("shown ") + tarnwick::kResultSuccess;
    const std::string m_strUnplug = std::string("shown ") + tarnwick::kResultUnplug;
    const std::string m_strModel = std::string("shown ") + tarnwick::kResultCheckModel;
};

TEST_F(CopyToDrives, NoDrive) {
    // With no drives the run returns -4 and the file is not even checked: the only event is "no
    // drive".
    EXPECT_EQ(Run({}, SteppingClock({3})), -4);
    EXPECT_EQ(m_observer.events, std::vector<std::string>{"no drive"});
}

TEST_F(CopyToDrives, CopiesOntoEveryDriveAndJudgesByTime) {
    const std::vector<GamepadDrive> drives = Drives({"pad1", "pad2"});
    EXPECT_EQ(Run(drives, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check 0", "copy pad1", m_strSuccess,
                                                           "check 0", "copy pad2", m_strSuccess}));
    EXPECT_EQ(ReadFile(Root("pad1") / "fw.dat"), m_content);
    EXPECT_EQ(ReadFile(Root("pad2") / "fw.dat"), m_content);

    m_observer.events.clear();
    // A copy of 2 seconds is judged too fast, but the run still returns 0. The return value does
    // not tell how a drive fared; the observer does.
    EXPECT_EQ(Run({drives[0]}, SteppingClock({2})), 0);
    EXPECT_EQ(m_observer.events.back(), m_strModel);
}

// With more than one drive, the failure on show names the drive it happened on.
TEST_F(CopyToDrives, EarlierFailureIsNotHiddenByLaterSuccessAndNamesItsDrive) {
    const std::vector<GamepadDrive> drives = Drives({"gone", "pad"});
    auto failedOn = [this](const char* pszText, const std::string& strName) {
        return std::string("shown ") + pszText + "\r\nDrive: " + Root(strName).string();
    };
    // The mount list still names this drive, but its folder is gone. Its copy fails and the run
    // must go on to "pad".
    fs::remove_all(Root("gone"));
    EXPECT_EQ(Run(drives, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events,
              (std::vector<std::string>{"check 0", "copy gone",
                                        failedOn(tarnwick::kResultUnplug, "gone"), "check 0",
                                        "copy pad", failedOn(tarnwick::kResultUnplug, "gone")}));
    // Each drive's own result is kept apart from what the field shows.
    EXPECT_EQ(m_observer.results,
              (std::vector<std::string>{tarnwick::kResultUnplug, tarnwick::kResultSuccess}));
    EXPECT_EQ(ReadFile(Root("pad") / "fw.dat"), m_content);

    // Too fast on the first drive, in time on the second: still a failure on show.
    m_observer.events.clear();
    // The same drive serves twice. The clock gives 1001 and 1002 for the first copy, 1 second, and
    // 1005 and 1008 for the second, 3 seconds.
    EXPECT_EQ(Run({drives[1], drives[1]}, SteppingClock({1, 1, 3, 3})), 0);
    EXPECT_EQ(m_observer.events.back(), failedOn(tarnwick::kResultCheckModel, "pad"));

    // A later failure replaces an earlier success.
    m_observer.events.clear();
    EXPECT_EQ(Run({drives[1], drives[0]}, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events.back(), failedOn(tarnwick::kResultUnplug, "gone"));

    // One drive alone needs no name.
    m_observer.events.clear();
    EXPECT_EQ(Run({drives[0]}, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events.back(), m_strUnplug);
}

TEST_F(CopyToDrives, InvalidFileIsCopiedNowhere) {
    const std::vector<GamepadDrive> drives = Drives({"pad1", "pad2"});
    // The header now says 'X' while the info block, at 19968 + 12, still says '0'. Both drives get
    // a check with result -3, and no "copy" event follows.
    m_content[10] = 'X';
    WriteFile(m_strFirmware, m_content);
    EXPECT_EQ(Run(drives, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check -3", "check -3"}));
    EXPECT_TRUE(fs::is_empty(Root("pad1")));
    EXPECT_TRUE(fs::is_empty(Root("pad2")));
}

// The file is read once per drive and the bytes that passed the check are the bytes written, so a
// file replaced after its check cannot reach the gamepad.
TEST_F(CopyToDrives, FileReplacedAfterItsCheckIsNotWhatLands) {
    const std::vector<GamepadDrive> drives = Drives({"pad1", "pad2"});
    std::vector<uint8_t> broken = m_content;
    // By MakeImage's rule 'Q' moves the info block to 81 * 256 = 20736, where this image holds
    // only noise.
    broken[12] = 'Q';
    const std::vector<uint8_t> replacements[] = {MakeImage({.nLength = 50000, .nMinor = 9}, 4),
                                                 broken};
    int nChecks = 0;
    // After the first check the file becomes the valid 50000-byte image, which pad2's own read
    // then finds and passes. After the second check it becomes the broken one, which must reach
    // neither drive. So pad1 ends up with the original and pad2 with replacements[0].
    m_observer.onChecked = [&] { WriteFile(m_strFirmware, replacements[nChecks++ % 2]); };
    EXPECT_EQ(Run(drives, SteppingClock({3})), 0);
    EXPECT_EQ(m_observer.events, (std::vector<std::string>{"check 0", "copy pad1", m_strSuccess,
                                                           "check 0", "copy pad2", m_strSuccess}));
    EXPECT_EQ(ReadFile(Root("pad1") / "fw.dat"), m_content);
    EXPECT_EQ(ReadFile(Root("pad2") / "fw.dat"), replacements[0]);
}
