#include "CopierTestSupport.h"
#include "FakeDriveTree.h"
#include "linux/BlkidLabel.h"
#include "linux/LinuxGamepadDrives.h"
#include "linux/MountInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <spawn.h>
#include <sys/wait.h>

using namespace copier_test;
using tarnwick::GamepadDrive;
using tarnwick::ListGamepadDrives;

namespace {

// No probe: only the udev database gives labels.
std::vector<GamepadDrive> ScanUdevOnly(const FakeDriveTree& tree) {
    return ListGamepadDrives(tree.Paths(), tarnwick::VolumeProbe());
}

// A removable USB stick with one partition, mounted; returns the mount point.
std::string AddUsbStick(FakeDriveTree& tree, const std::string& strDisk, unsigned nMinor,
                        const std::string& strEncodedLabel, const std::string& strMountName) {
    const fs::path disk = tree.AddDisk(strDisk, 8, nMinor, true);
    tree.AddPartition(disk, strDisk + "1", 8, nMinor + 1);
    tree.SetUdevLabel(8, nMinor + 1, strEncodedLabel);
    return tree.AddMount(8, nMinor + 1, strMountName);
}

} // namespace

TEST(GamepadDrives, LabelRule) {
    struct LabelCase {
        const char* pszEncoded; // as in ID_FS_LABEL_ENC
        bool bGamepad;
    };
    // clang-format off
    const LabelCase cases[] = {
        {"V1_05", true},
        {"VA_BC", true},
        {"V\xc3\xa9_01", true},                // five characters, six bytes
        // Only the low byte of the first and third UTF-16 units counts.
        {"\xc5\x96" "1_05", true},              // U+0156
        {"\xe5\x95\x96" "1_05", true},          // U+5556
        {"V1\xc5\x9f" "05", true},              // U+015F
        {"\xc5\xb6" "1_05", false},             // U+0176
        {"V1\xc5\xa0" "05", false},             // U+0160
        // Units, not characters: a supplementary-plane character is two of them.
        {"V1\xf0\xa7\xb0\x80" "5", true},       // U+27C00 = D85F DC00: third unit D85F
        {"V\xf0\x90\x81\x9f" "xy", true},       // U+1005F = D800 DC5F: third unit DC5F
        {"V1_0\xf0\x9f\x98\x80", false},        // five characters, six units
        {"V\xf0\x9f\x98\x80" "_0", false},      // five units, the third is DE00
        {"V1_\xf0\x9f\x98\x80", true},          // four characters, five units
        {"V1_0\xff", false},                    // not UTF-8
        // Overlong forms and encoded surrogates are no UTF-8 either: not 'V' nor '_'.
        {"\xc1\x96" "1_05", false},              // 'V' in two bytes
        {"\xe0\x81\x96" "1_05", false},          // 'V' in three bytes
        {"V1\xc1\x9f" "05", false},              // '_' in two bytes
        {"V1\xf0\x80\x81\x9f" "05", false},      // '_' in four bytes
        {"V1\xed\xa1\x9f" "05", false},          // a lone surrogate D85F
        {"V1_5", false},
        {"VX-05", false},
        {"V1\\x2005", false},                   // "V1 05": a space, not an underscore
        {"v1_05", false},
        {"V1_050", false},
        {"W1_05", false},
        {"", false},
    };
    // clang-format on
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.pszEncoded);
        FakeDriveTree tree;
        const std::string strRoot = AddUsbStick(tree, "sdb", 16, c.pszEncoded, "stick");
        const auto drives = ScanUdevOnly(tree);
        if (c.bGamepad) {
            ASSERT_EQ(drives.size(), 1u);
            EXPECT_EQ(drives[0].strRoot, strRoot);
        } else {
            EXPECT_TRUE(drives.empty());
        }
    }
}

TEST(GamepadDrives, SpaceLabelIsNotTakenFromPlainProperty) {
    // udev's ID_FS_LABEL turns the space into '_': only the encoded form tells them apart.
    FakeDriveTree tree;
    const fs::path disk = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(disk, "sdb1", 8, 17);
    tree.SetUdevLabel(8, 17, "V1\\x2005", "V1_05");
    tree.AddMount(8, 17, "V1 05");
    EXPECT_TRUE(ScanUdevOnly(tree).empty());
}

TEST(GamepadDrives, VersionText) {
    EXPECT_EQ(tarnwick::GamepadVersionText("V1_05"), "V1.05");
    EXPECT_EQ(tarnwick::GamepadVersionText("V\xc3\xa9_01"), "V\xc3\xa9.01");
    EXPECT_EQ(tarnwick::GamepadVersionText("V1\xc5\x9f"
                                           "05"),
              "V1.05");
    EXPECT_EQ(tarnwick::GamepadVersionText("V1_\xf0\x9f\x98\x80"), "V1.\xf0\x9f\x98\x80");
    EXPECT_EQ(tarnwick::GamepadVersionText("V1\xf0\xa7\xb0\x80"
                                           "5"),
              "V1.5");
    EXPECT_EQ(tarnwick::GamepadVersionText("V\xf0\x90\x81\x9f"
                                           "xy"),
              "V.xy");
}

TEST(GamepadDrives, OnlyRemovableUsbDevicesCount) {
    FakeDriveTree tree;
    const fs::path fixed = tree.AddDisk("sda", 8, 0, false, FakeDriveTree::Bus::Ata);
    tree.AddPartition(fixed, "sda1", 8, 1);
    tree.SetUdevLabel(8, 1, "V1_05");
    tree.AddMount(8, 1, "fixed");

    const fs::path usbFixed = tree.AddDisk("sdc", 8, 32, false);
    tree.AddPartition(usbFixed, "sdc1", 8, 33);
    tree.SetUdevLabel(8, 33, "V1_05");
    tree.AddMount(8, 33, "usb-fixed");

    tree.AddDisk("mmcblk0", 179, 0, true, FakeDriveTree::Bus::Mmc);
    tree.SetUdevLabel(179, 0, "V1_05");
    tree.AddMount(179, 0, "sdcard");

    // A removable USB disk without partitions carries the filesystem itself.
    tree.AddDisk("sdd", 8, 48, true);
    tree.SetUdevLabel(8, 48, "V3_00");
    const std::string strWholeDisk = tree.AddMount(8, 48, "whole-disk");

    // Virtual filesystems have no block device at all.
    tree.AddRawMountInfo("1 0 0:21 / /proc rw - proc proc rw\n");

    const auto drives = ScanUdevOnly(tree);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].strRoot, strWholeDisk);
    EXPECT_EQ(drives[0].strLabel, "V3_00");
}

TEST(GamepadDrives, TwoDrivesInMountPointOrder) {
    FakeDriveTree tree;
    const std::string strB = AddUsbStick(tree, "sdb", 16, "V2_00", "b-pad");
    const std::string strA = AddUsbStick(tree, "sdc", 32, "V1_05", "a-pad");
    const auto drives = ScanUdevOnly(tree);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].strRoot, strA);
    EXPECT_EQ(drives[0].strLabel, "V1_05");
    EXPECT_EQ(drives[1].strRoot, strB);
    EXPECT_EQ(drives[1].strLabel, "V2_00");
}

TEST(GamepadDrives, EscapedMountPointIsDecoded) {
    FakeDriveTree tree;
    const std::string strRoot = AddUsbStick(tree, "sdb", 16, "V1_05", "pad V1 05\ttab\\back\nline");
    const auto drives = ScanUdevOnly(tree);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].strRoot, strRoot);
    EXPECT_TRUE(fs::is_directory(drives[0].strRoot));
}

// The system's own table through libmount: the root filesystem is always mounted, and a line with
// escapes and several optional fields reads as the kernel wrote it.
TEST(GamepadDrives, MountTableThroughLibmount) {
    const auto mounts = tarnwick::ReadMountTable("/proc/self/mountinfo");
    EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(),
                            [](const tarnwick::MountEntry& m) { return m.strMountPoint == "/"; }));
    const auto parsed = tarnwick::ParseMountTable(
        "36 35 98:0 /mnt1 /mnt/with\\040space\\011tab rw,noatime master:1 shared:7 - ext3 "
        "/dev/root rw,errors=continue\n");
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].nMajor, 98u);
    EXPECT_EQ(parsed[0].nMinor, 0u);
    EXPECT_EQ(parsed[0].strRoot, "/mnt1");
    EXPECT_EQ(parsed[0].strMountPoint, "/mnt/with space\ttab");
    EXPECT_TRUE(tarnwick::ParseMountTable("").empty());
    EXPECT_TRUE(tarnwick::ReadMountTable("/nonexistent/mountinfo").empty());
}

TEST(GamepadDrives, MountsThatDoNotShowTheWholeDriveAreLeftOut) {
    FakeDriveTree tree;
    const std::string strRoot = AddUsbStick(tree, "sdb", 16, "V1_05", "pad");
    // A bind mount of a subfolder, and the same drive mounted a second time.
    tree.AddMount(8, 17, "pad-subfolder", "/firmware");
    tree.AddMount(8, 17, "pad-again");
    tree.AddRawMountInfo("garbage line\n12 1 8:x / /broken rw - vfat /dev/x rw\n");
    const auto drives = ScanUdevOnly(tree);
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].strRoot, strRoot);

    // Something else mounted on top of the gamepad's mount point hides it.
    tree.AddDisk("sda", 8, 0, false, FakeDriveTree::Bus::Ata);
    tree.AddMountLine(8, 0, strRoot);
    const auto hidden = ScanUdevOnly(tree);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].strRoot, (fs::path(strRoot).parent_path() / "pad-again").string());
}

TEST(GamepadDrives, ProbeOnlyWhereUdevHasNotLooked) {
    FakeDriveTree tree;
    const fs::path disk = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(disk, "sdb1", 8, 17);
    tree.AddPartition(disk, "sdb2", 8, 18);
    tree.SetUdevNoLabel(8, 18);
    const std::string strRoot = tree.AddMount(8, 17, "unprobed");
    tree.AddMount(8, 18, "probed-without-label");

    std::vector<std::string> probed;
    const auto drives = ListGamepadDrives(tree.Paths(), [&](const std::string& strNode) {
        probed.push_back(strNode);
        return tarnwick::VolumeIdentity{"V1_05", "C0DE-0001"};
    });
    EXPECT_EQ(probed, std::vector<std::string>{(tree.Root() / "dev/sdb1").string()});
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].strRoot, strRoot);
    EXPECT_EQ(drives[0].strUuid, "C0DE-0001");
}

TEST(GamepadDrives, BlkidReadsTheLabelOfAnImage) {
    const char* pszMke2fs = "/usr/sbin/mke2fs";
    ASSERT_TRUE(fs::exists(pszMke2fs)) << "mke2fs is not installed (e2fsprogs)";
    FakeDriveTree tree;
    const fs::path disk = tree.AddDisk("sdb", 8, 16, true);
    tree.AddPartition(disk, "sdb1", 8, 17);
    const std::string strRoot = tree.AddMount(8, 17, "pad");
    const fs::path image = tree.Root() / "dev/sdb1";
    WriteText(image, "");
    fs::resize_file(image, 1 << 20);

    const std::string strImage = image.string();
    const char* const kUuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    const char* argv[] = {pszMke2fs,        "-q",   "-F", "-t", "ext2", "-L", "V1_05", "-U", kUuid,
                          strImage.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, pszMke2fs, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);

    const auto volume = tarnwick::ReadVolumeWithBlkid(strImage);
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->label, "V1_05");
    EXPECT_EQ(volume->strUuid, kUuid);
    EXPECT_EQ(tarnwick::ReadVolumeWithBlkid((tree.Root() / "dev/none").string()), std::nullopt);
    auto drives = ListGamepadDrives(tree.Paths());
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].strRoot, strRoot);
    EXPECT_EQ(drives[0].strUuid, kUuid);
    EXPECT_TRUE(tarnwick::IsSameVolume(drives[0], tree.Paths()));
    drives[0].strUuid[0] = '2'; // another stick of the same label
    EXPECT_FALSE(tarnwick::IsSameVolume(drives[0], tree.Paths()));
}
