// DetectDevice over the Linux platform, against devices in a umockdev testbed.
#include <sys/sysmacros.h>

#include "LinuxHidFixture.h"
#include "res/Language.h"

namespace {

// The string number whose text the prompt is compared with, so the test holds in whatever language
// is loaded.
constexpr int IDS_ALREADY_LATEST = 32;
constexpr uint32_t PROMPT_LATEST_FIRMWARE_TYPE = 0x40000;

class DiscoveryTest : public LinuxHidTest {
protected:
    void SetUp() override {
        LinuxHidTest::SetUp();
        // Sends the prompts of a scan to the recording owner, where the tests count them.
        hid.m_hOwnerWnd = &owner;
    }
    // A hidraw node that exists in sysfs but whose /dev node leads nowhere.
    MockHidDevice AddUnopenable(uint16_t vid, uint16_t pid) {
        return bed.AddHidDevice(vid, pid, bed.NewIndex(), "/nonexistent/hidraw", makedev(1, 3));
    }
    // Built after the base class has made the testbed and the platform, and destroyed before them.
    CHid hid{platform};
};

TEST_F(DiscoveryTest, ReceiverInUpdateModeIsFoundAndNothingStaysOpen) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);

    EXPECT_TRUE(hid.DetectDevice());
    EXPECT_EQ(hid.m_bDeviceDetected, 1);
    EXPECT_EQ(g_DeviceType, DEVICE_TYPE_BOOT);
    EXPECT_EQ(hid.GetDevicePath(), receiver.Path());
    EXPECT_FALSE(hid.HandlesOpen());
    // Checked from outside as well: the process's own descriptor table must hold nothing on the
    // pty behind the node.
    EXPECT_EQ(OpenDescriptorsOn(receiver.SlavePath()), 0);
    EXPECT_TRUE(owner.prompts.empty());
}

// The count runs 1, 1, 1, 2. The scan made while the device is away is what ends its presence; the
// next scan after replugging then prompts anew.
TEST_F(DiscoveryTest, LatestFirmwarePromptShowsOncePerPresence) {
    PtyDevice latest(bed, BOOT_VID, LATEST_PID);

    EXPECT_FALSE(hid.DetectDevice());
    ASSERT_EQ(owner.prompts.size(), 1u);
    EXPECT_EQ(owner.prompts[0].text, ::LoadLangString(IDS_ALREADY_LATEST));
    EXPECT_FALSE(owner.prompts[0].text.empty());
    EXPECT_EQ(owner.prompts[0].buttonType, PROMPT_LATEST_FIRMWARE_TYPE);

    hid.DetectDevice(); // still present: nothing new
    EXPECT_EQ(owner.prompts.size(), 1u);

    latest.Unplug();
    hid.DetectDevice();
    EXPECT_EQ(owner.prompts.size(), 1u);

    latest.Plug();
    hid.DetectDevice();
    EXPECT_EQ(owner.prompts.size(), 2u);
}

TEST_F(DiscoveryTest, LatestPromptDoesNotHideTheReceiverInUpdateMode) {
    PtyDevice latest(bed, BOOT_VID, LATEST_PID);
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);

    // The device with the latest firmware was created first, yet the scan prompts for it and goes
    // on to the receiver.
    EXPECT_TRUE(hid.DetectDevice());
    EXPECT_EQ(owner.prompts.size(), 1u);
    EXPECT_EQ(g_DeviceType, DEVICE_TYPE_BOOT);
    EXPECT_EQ(hid.GetDevicePath(), receiver.Path());
}

// hidraw2 must come before hidraw10, though its name and its sysfs path sort
// after it as text.
TEST_F(DiscoveryTest, FirstKnownInterfaceByNodeNumberWins) {
    std::vector<MockHidDevice> fillers;
    fillers.push_back(AddUnopenable(0x1111, 0x0001));
    fillers.push_back(AddUnopenable(0x1111, 0x0002));
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID); // hidraw2
    // Nodes are numbered in order of creation: the fillers take 0 and 1, the receiver 2, and this
    // loop uses up the seven numbers 3 to 9, so that the next device gets 10.
    for (unsigned unused = 3; unused < 10; ++unused)
        bed.NewIndex();                   // hidraw3 to hidraw9 stay free
    PtyDevice other(bed, 0x1235, 0xAB11); // hidraw10
    ASSERT_EQ(other.Path(), "/dev/hidraw10");

    EXPECT_TRUE(hid.DetectDevice());
    // Both openable devices are known. Sorted as text, hidraw10 would come first, since '1' is
    // below '2', and the other device would win.
    EXPECT_EQ(hid.GetDevicePath(), receiver.Path());
    EXPECT_EQ(g_DeviceType, DEVICE_TYPE_BOOT);

    for (const MockHidDevice& f : fillers)
        bed.RemoveHidDevice(f);
}

TEST_F(DiscoveryTest, KnownDevicesGetTheirTypes) {
    const struct {
        uint16_t vid, pid;
        int32_t type;
    } cases[] = {{0x1235, 0xAB20, 3}, {0x1235, 0xAB21, 2}, {0x2002, 0x9000, 5}};
    // Each device is gone at the end of its round, so the next scan finds only its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vid << ":" << c.pid);
        PtyDevice dev(bed, c.vid, c.pid);
        EXPECT_TRUE(hid.DetectDevice());
        EXPECT_EQ(g_DeviceType, c.type);
        EXPECT_EQ(hid.GetDevicePath(), dev.Path());
    }
}

TEST_F(DiscoveryTest, OnlyUnopenableDevicesLeaveTheTypeAsItWas) {
    std::string receiverPath;
    {
        // A successful scan first leaves a known type and path behind, against which the failing
        // scan is then compared.
        PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
        receiverPath = receiver.Path();
        ASSERT_TRUE(hid.DetectDevice());
    } // unplugged
    MockHidDevice known = AddUnopenable(0x1235, 0xAB11);
    MockHidDevice unknown = AddUnopenable(0x1111, 0x2222);

    EXPECT_FALSE(hid.DetectDevice());
    // The detected flag is cleared, while the type and the path keep what the earlier scan stored.
    EXPECT_EQ(hid.m_bDeviceDetected, 0);
    EXPECT_EQ(g_DeviceType, DEVICE_TYPE_BOOT);
    EXPECT_EQ(hid.GetDevicePath(), receiverPath);

    // An unknown device that does open is examined, and says so.
    PtyDevice openable(bed, 0x1111, 0x3333);
    EXPECT_FALSE(hid.DetectDevice());
    // The scan still fails, but having opened a device it replaces the old type.
    EXPECT_EQ(g_DeviceType, DEVICE_TYPE_UNKNOWN);

    bed.RemoveHidDevice(known);
    bed.RemoveHidDevice(unknown);
}

} // namespace
