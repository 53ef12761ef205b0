#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "FakeHidPlatform.h"
#include "common/Trace.h"
#include "hid/Hid.h"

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

TEST_F(HidIo, ReportLengthsFollowTheTypeOfTheOpenedDevice) {
    struct Case {
        int32_t type;
        uint16_t vid, pid;
        std::size_t write, read;
    } cases[] = {{0, 0x1235, 0xAB11, 9, 8},
                 {3, 0x1235, 0xAB20, 9, 8},
                 {4, 0x1002, 0x9000, 9, 10},
                 {5, 0x2002, 0x9000, 9, 10},
                 {DEVICE_TYPE_BOOT, BOOT_VID, BOOT_PID, 64, 64}};
    for (const Case& c : cases) {
        g_DeviceType = c.type;
        platform->SetHandleIds(path, c.vid, c.pid);
        ASSERT_TRUE(hid->OpenDevicePath());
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

// A scan while the receiver is open for a transfer, with another device
// listed before it: neither the middle of the walk nor its result changes
// what the next report to the receiver looks like, and the scan leaves the
// transfer's handles alone.
TEST(HidScanDuringTransfer, ReportsToTheOpenReceiverKeepTheirLength) {
    struct Case {
        const char* name;
        uint16_t vid, pid;
        int32_t typeAfterScan;
    } cases[] = {
        {"unknown device first", 0x046D, 0xC52B, DEVICE_TYPE_BOOT},
        {"known type-0 device first", 0x1235, 0xAB11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = std::make_shared<FakeHidPlatform>();
        const std::string other = platform->AddDevice(c.vid, c.pid);
        const std::string receiver = platform->AddDevice(BOOT_VID, BOOT_PID);
        CHid hid(platform);
        hid.SetDevicePath(receiver);
        g_DeviceType = DEVICE_TYPE_BOOT;
        ASSERT_TRUE(hid.OpenDevicePath());

        // A chunk of the transfer goes out each time the scan probes a
        // device: after it has looked at the ones before.
        std::vector<bool> sentMidScan;
        const uint8_t chunk[3] = {0x00, 0x16, 0x23};
        platform->OnOpen([&](const std::string&, HidAccess access) {
            if (access == HidAccess::ReadWrite)
                sentMidScan.push_back(hid.WriteHid(chunk, sizeof chunk));
        });
        EXPECT_TRUE(hid.DetectDevice());
        platform->OnOpen(nullptr);
        EXPECT_EQ(g_DeviceType.load(), c.typeAfterScan);
        EXPECT_EQ(sentMidScan, std::vector<bool>(sentMidScan.size(), true));
        EXPECT_TRUE(hid.WriteHid(chunk, sizeof chunk));
        platform->QueueInput(receiver, std::vector<uint8_t>(64, 0x01));
        uint8_t buffer[64];
        EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);

        const auto written = platform->Written(receiver);
        EXPECT_EQ(written.size(), sentMidScan.size() + 1);
        for (const auto& report : written)
            EXPECT_EQ(report.size(), 64u);
        EXPECT_EQ(platform->ReadSizes(receiver), std::vector<std::size_t>{64});
        EXPECT_TRUE(platform->Written(other).empty());
        EXPECT_TRUE(hid.HandlesOpen());
        EXPECT_EQ(platform->OpenHandles(), 2); // the transfer's pair, nothing of the scan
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

// Opened while the last scan matched nothing (the path is the old one): no
// report can be moved, and a reader is told so as if the device had gone,
// rather than getting an instant failure to try again forever.
TEST_F(HidIo, UnknownDeviceTypeMovesNothingAndCountsAsGone) {
    g_DeviceType = DEVICE_TYPE_UNKNOWN;
    ASSERT_TRUE(hid->OpenDevicePath());
    const uint8_t data[2] = {1, 2};
    uint8_t buffer[64];
    EXPECT_FALSE(hid->WriteHid(data, 2));
    EXPECT_EQ(hid->ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_TRUE(hid->IsDeviceGone());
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

// The path of the last scan is opened again later; by then it may name
// another device (hidraw numbers are reused), or another program of ours may
// hold the receiver. Either way not a byte is written, and the caller can
// tell which.
TEST_F(HidIo, OpenRefusesAnotherDeviceOrAHeldOneBeforeAnyWrite) {
    struct Case {
        const char* name;
        uint16_t vid, pid;
        bool heldElsewhere;
        DeviceOpenFailure failure;
    } cases[] = {
        {"the receiver restarted with its new firmware", BOOT_VID, LATEST_PID, false,
         DeviceOpenFailure::NotTheDevice},
        {"a keyboard took the number", 0x046D, 0xC31C, false, DeviceOpenFailure::NotTheDevice},
        {"another known device took the number", 0x1235, 0xAB11, false,
         DeviceOpenFailure::NotTheDevice},
        {"held by another program", BOOT_VID, BOOT_PID, true, DeviceOpenFailure::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform->SetHandleIds(path, c.vid, c.pid);
        platform->SetHeldElsewhere(path, c.heldElsewhere);
        EXPECT_FALSE(hid->OpenDevicePath());
        EXPECT_EQ(hid->LastOpenFailure(), c.failure);
        const uint8_t data[2] = {1, 2};
        EXPECT_FALSE(hid->WriteHid(data, 2));
        EXPECT_TRUE(platform->Written(path).empty());
        EXPECT_EQ(platform->OpenHandles(), 0);
    }
    // The receiver back at its path and free: opened, and written to.
    platform->SetHandleIds(path, BOOT_VID, BOOT_PID);
    platform->SetHeldElsewhere(path, false);
    ASSERT_TRUE(hid->OpenDevicePath());
    EXPECT_EQ(hid->LastOpenFailure(), DeviceOpenFailure::None);
    const uint8_t data[2] = {1, 2};
    EXPECT_TRUE(hid->WriteHid(data, 2));
    EXPECT_EQ(platform->Written(path).size(), 1u);
}
