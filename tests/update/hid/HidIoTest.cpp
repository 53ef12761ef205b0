#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FakeHidPlatform.h"
#include "Hid.h"
#include "Trace.h"

namespace {

class HidIo : public ::testing::Test {
protected:
    void SetUp() override {
        platform = std::make_shared<FakeHidPlatform>();
        path = platform->AddDevice(BOOT_VID, BOOT_PID);
        hid = std::make_unique<CHid>(platform);
        hid->SetDevicePath(path);
        g_DeviceType = DEVICE_TYPE_BOOT;
    }
    std::shared_ptr<FakeHidPlatform> platform;
    std::string path;
    std::unique_ptr<CHid> hid;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> head, std::size_t total) {
    std::vector<uint8_t> out(total, 0);
    std::size_t i = 0;
    for (int b : head)
        out[i++] = static_cast<uint8_t>(b);
    return out;
}

} // namespace

TEST_F(HidIo, NothingMovesBeforeOpen) {
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    uint8_t buffer[64];
    EXPECT_FALSE(hid->WriteHid(data, sizeof data));
    EXPECT_EQ(hid->ReadHid(buffer, 64), WAIT_ABANDONED);
    EXPECT_TRUE(platform->Written(path).empty());
    EXPECT_EQ(platform->OpenHandles(), 0);
}

TEST_F(HidIo, OpenSetsTimeoutAndReopenKeepsOnePair) {
    ASSERT_TRUE(hid->OpenDevicePath());
    EXPECT_EQ(hid->GetReadTimeout(), 200u);
    hid->SetReadTimeout(10);
    ASSERT_TRUE(hid->OpenDevicePath());
    EXPECT_EQ(hid->GetReadTimeout(), 200u);
    EXPECT_EQ(platform->OpenHandles(), 2);
    EXPECT_EQ(platform->OpensOf(HidAccess::Write), 2);
    EXPECT_EQ(platform->OpensOf(HidAccess::Read), 2);
    hid.reset();
    EXPECT_EQ(platform->OpenHandles(), 0);
}

TEST_F(HidIo, OpenFailsWhenTheDeviceCannotBeOpened) {
    platform->SetOpenable(path, false);
    EXPECT_FALSE(hid->OpenDevicePath());
    EXPECT_FALSE(hid->HandlesOpen());
}

TEST_F(HidIo, WriteOnBootDevicePadsToSixtyFourBytes) {
    ASSERT_TRUE(hid->OpenDevicePath());
    trace::Capture capture;
    const uint8_t six[6] = {0x05, 0x00, 0x1A, 0x01, 0x00, 0x00};
    EXPECT_TRUE(hid->WriteHid(six, sizeof six));

    uint8_t seventy[70];
    for (int i = 0; i < 70; ++i)
        seventy[i] = static_cast<uint8_t>(i + 1);
    EXPECT_TRUE(hid->WriteHid(seventy, sizeof seventy));

    auto written = platform->Written(path);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], Bytes({0x81, 0x05, 0x00, 0x1A, 0x01, 0x00, 0x00}, 64));
    ASSERT_EQ(written[1].size(), 64u);
    EXPECT_EQ(written[1][0], 0x81);
    EXPECT_EQ(written[1][63], 63); // data beyond 63 bytes is not sent
    EXPECT_EQ(capture.CountMessage("write_len=64\n"), 2);
    EXPECT_EQ(capture.CountMessage("Result 1 0\n"), 2);
}

TEST_F(HidIo, ReportLengthsFollowTheDeviceType) {
    ASSERT_TRUE(hid->OpenDevicePath());
    struct Case {
        int32_t type;
        std::size_t write, read;
    } cases[] = {{0, 9, 8}, {3, 9, 8}, {4, 9, 10}, {5, 9, 10}, {DEVICE_TYPE_BOOT, 64, 64}};
    for (const Case& c : cases) {
        g_DeviceType = c.type;
        const uint8_t data[2] = {0xAA, 0xBB};
        ASSERT_TRUE(hid->WriteHid(data, 2));
        EXPECT_EQ(platform->Written(path).back().size(), c.write) << c.type;

        std::vector<uint8_t> report(c.read);
        for (std::size_t i = 0; i < c.read; ++i)
            report[i] = static_cast<uint8_t>(0x40 + i);
        platform->QueueInput(path, report);
        uint8_t buffer[64];
        std::memset(buffer, 0xEE, sizeof buffer);
        ASSERT_EQ(hid->ReadHid(buffer, 64), WAIT_OBJECT_0);
        EXPECT_EQ(platform->ReadSizes(path).back(), c.read);
        // The payload behind the report id, nothing more.
        EXPECT_EQ(buffer[0], 0x41);
        EXPECT_EQ(buffer[c.read - 2], static_cast<uint8_t>(0x40 + c.read - 1));
        EXPECT_EQ(buffer[c.read - 1], 0xEE) << c.type;
    }
}

TEST_F(HidIo, ReadCopiesNoMoreThanTheCallerAsked) {
    ASSERT_TRUE(hid->OpenDevicePath());
    platform->QueueInput(path, std::vector<uint8_t>(64, 0x11));
    uint8_t buffer[16];
    std::memset(buffer, 0, sizeof buffer);
    uint8_t guard[16];
    std::memset(guard, 0, sizeof guard);
    EXPECT_EQ(hid->ReadHid(buffer, 8), WAIT_OBJECT_0);
    EXPECT_EQ(buffer[7], 0x11);
    EXPECT_EQ(buffer[8], 0x00);
}

TEST_F(HidIo, TimeoutLeavesTheBufferAsItWas) {
    ASSERT_TRUE(hid->OpenDevicePath());
    uint8_t buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(hid->ReadHid(buffer, 64), WAIT_TIMEOUT);
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0x5A);
    EXPECT_FALSE(hid->IsDeviceGone());
}

TEST_F(HidIo, UnknownDeviceTypeMovesNothing) {
    ASSERT_TRUE(hid->OpenDevicePath());
    g_DeviceType = DEVICE_TYPE_UNKNOWN;
    const uint8_t data[2] = {1, 2};
    uint8_t buffer[64];
    EXPECT_FALSE(hid->WriteHid(data, 2));
    EXPECT_EQ(hid->ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_TRUE(platform->Written(path).empty());
    EXPECT_TRUE(platform->ReadSizes(path).empty());
}

TEST_F(HidIo, GoneDeviceIsNotAReportAndIsReported) {
    ASSERT_TRUE(hid->OpenDevicePath());
    platform->SetGone(path, true);
    uint8_t buffer[64];
    std::memset(buffer, 0x5A, sizeof buffer);
    EXPECT_EQ(hid->ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_TRUE(hid->IsDeviceGone());
    const uint8_t data[1] = {0};
    EXPECT_FALSE(hid->WriteHid(data, 1));

    platform->SetGone(path, false);
    ASSERT_TRUE(hid->OpenDevicePath());
    EXPECT_FALSE(hid->IsDeviceGone());
}
