// Report writes and reads through CHid over hidraw nodes played by a pty.
#include <cstring>
#include <thread>

#include "LinuxHidFixture.h"

namespace {

class ReportIoTest : public LinuxHidTest {
protected:
    CHid hid{platform};
};

TEST_F(ReportIoTest, ReportsGoOutWholeAndAnswersComeBackWithoutTheirId) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID, EchoReport);
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());

    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[2] = {0xA5, 0x5A};
    ASSERT_TRUE(hid.WriteHid(first, sizeof first));
    ASSERT_TRUE(hid.WriteHid(second, sizeof second));

    uint8_t buffer[64];
    ASSERT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);
    EXPECT_EQ(0, std::memcmp(buffer, first, sizeof first));
    EXPECT_EQ(buffer[6], 0);
    ASSERT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);
    EXPECT_EQ(0, std::memcmp(buffer, second, sizeof second));

    // Exactly 64 bytes each: any byte more or less would shift the second.
    const std::vector<HidReport> got = receiver.Received();
    ASSERT_EQ(got.size(), 2u);
    HidReport expected{};
    expected[0] = OUT_REPORT_ID;
    std::memcpy(&expected[1], first, sizeof first);
    EXPECT_EQ(got[0], expected);
    expected = {};
    expected[0] = OUT_REPORT_ID;
    std::memcpy(&expected[1], second, sizeof second);
    EXPECT_EQ(got[1], expected);
}

TEST_F(ReportIoTest, SilentDeviceTimesOutAndLeavesTheBuffer) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID); // reads nothing, answers nothing
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());
    hid.SetReadTimeout(100);

    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    const auto start = SteadyClock::now();
    EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_TIMEOUT);
    EXPECT_GE(MsSince(start), 95);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[63], 0xEE);
    EXPECT_FALSE(hid.IsDeviceGone());
}

TEST_F(ReportIoTest, UnplugDuringAReadWakesItAsGone) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());
    constexpr uint32_t kTimeoutMs = 10000;
    hid.SetReadTimeout(kTimeoutMs);

    uint32_t result = 0;
    long long tookMs = 0;
    std::thread reader([&] {
        uint8_t buffer[64];
        const auto start = SteadyClock::now();
        result = hid.ReadHid(buffer, 64);
        tookMs = MsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiver.Unplug();
    reader.join();

    EXPECT_EQ(result, WAIT_FAILED);
    EXPECT_LT(tookMs, kTimeoutMs / 2);
    EXPECT_TRUE(hid.IsDeviceGone());

    // Later calls fail at once instead of waiting out the time-out again.
    uint8_t buffer[64];
    const auto start = SteadyClock::now();
    EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_LT(MsSince(start), kTimeoutMs / 2);
    const uint8_t data[1] = {0x42};
    EXPECT_FALSE(hid.WriteHid(data, 1));
}

TEST_F(ReportIoTest, OpenTellsAMissingNodeApart) {
    MockHidDevice dangling =
        bed.AddHidDevice(BOOT_VID, BOOT_PID, bed.NewIndex(), "/nonexistent/hidraw", 0);
    for (const std::string& path : {dangling.node, std::string("/dev/hidraw99")}) {
        HidOpenError error = HidOpenError::None;
        EXPECT_EQ(platform->Open(path, HidAccess::ReadWrite, &error), nullptr) << path;
        EXPECT_EQ(error, HidOpenError::NotFound) << path;
    }
    bed.RemoveHidDevice(dangling);
}

} // namespace
