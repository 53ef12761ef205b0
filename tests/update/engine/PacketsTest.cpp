/*
 * Checks, byte for byte, the reports that the packet functions hand to a HID device. Each test
 * sends through a ReportLink tied to an opened CHid, and the fake platform beneath it records what
 * was written for Sent() to return. A report is 64 bytes: 0x81, the count of frame bytes in it,
 * those bytes, then zeros. Longer frames are spread over several reports, and the boot route adds
 * an address that moves on with each write.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FakeHidPlatform.h"
#include "common/Trace.h"
#include "engine/Packets.h"
#include "hid/Hid.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PacketsTest : public ::testing::Test {
protected:
    // The order matters: AddDevice gives the path, the path is set before the device is opened,
    // and the link is filled in last. If opening fails, the assertion ends SetUp and GoogleTest
    // does not run the test body.
    void SetUp() override {
        platform = std::make_shared<FakeHidPlatform>();
        path = platform->AddDevice(BOOT_VID, BOOT_PID);
        hid = std::make_unique<CHid>(platform);
        hid->SetDevicePath(path);
        g_DeviceType = DEVICE_TYPE_BOOT;
        ASSERT_TRUE(hid->OpenDevicePath());
        link.hid = hid.get();
    }
    // Holds all that was written since SetUp, so a test that sends twice sees both sends.
    std::vector<Bytes> Sent() const { return platform->Written(path); }

    std::shared_ptr<FakeHidPlatform> platform;
    std::string path;
    std::unique_ptr<CHid> hid;
    // Holds a bare pointer to the CHid above. Members are destroyed in reverse order, so the link
    // goes first.
    ReportLink link;
};

// A 64-byte report: the given head, the payload, zeros.
Bytes Report(Bytes head, const Bytes& payload = {}) {
    head.insert(head.end(), payload.begin(), payload.end());
    head.resize(64, 0);
    return head;
}

// Bytes that count up from start and wrap at 256, so a lost, doubled or moved byte shows in the
// comparison.
Bytes Counting(std::size_t n, uint8_t start = 1) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(start + i);
    return out;
}

} // namespace

TEST_F(PacketsTest, ReportsAreByteExact) {
    const Bytes chunk32 = Counting(32);
    const Bytes chunk10 = Counting(10, 0x80);

    EXPECT_EQ(SendShortFrame(link, UPDATE_REQUEST, 0), 1);
    SendShortFrame(link, RECV_FAIL, 0);
    EXPECT_EQ(SendFirmwarePacket(link, ROUTE_FIRMWARE, SET_FIRMWARE_END, nullptr, 0), 1);
    SendFirmwarePacket(link, ROUTE_FIRMWARE, GET_FIRMWARE_VERSION, nullptr, 0);
    // The -1 does not mean that nothing went out, as this packet's report is in the list below.
    // Byte 1 of that report is 0x27 = 39, seven bytes of frame head and 32 of data, and the
    // frame's own length 0x23 is the data plus 3.
    EXPECT_EQ(SendFirmwarePacket(link, ROUTE_FIRMWARE, SET_FIRMWARE_DATA, chunk32.data(), 32), -1);
    SendFirmwareData(link, ROUTE_FIRMWARE, chunk10.data(), 10);

    const std::vector<Bytes> expected = {
        Report({0x81, 0x05, 0x00, 0x1A, 0x01, 0x00, 0x00}),
        Report({0x81, 0x05, 0x00, 0x1D, 0x01, 0x00, 0x00}),
        Report({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x02}),
        Report({0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x04}),
        Report({0x81, 0x27, 0x00, 0x16, 0x23, 0x00, 0x00, 0x20, 0x00}, chunk32),
        Report({0x81, 0x11, 0x00, 0x16, 0x0D, 0x00, 0x00, 0x0A, 0x00}, chunk10),
    };
    EXPECT_EQ(Sent(), expected);
}

TEST_F(PacketsTest, HeaderGoesOutWithItsFirstFourWordsBigEndian) {
    const Bytes header = Counting(28);
    uint8_t fileHeader[28];
    std::memcpy(fileHeader, header.data(), 28);
    SendFirmwareHeader(link, ROUTE_FIRMWARE, fileHeader);

    // The first 16 bytes have each group of four reversed, and the other 12 follow as they are.
    // The lengths agree with that: 0x1C is 28 bytes of header, 0x1F is 28 + 3 and 0x23 is 28 + 7.
    Bytes payload = {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13};
    payload.insert(payload.end(), header.begin() + 16, header.end());
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], Report({0x81, 0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00}, payload));
    EXPECT_EQ(Bytes(fileHeader, fileHeader + 28), header); // kept as read
}

TEST_F(PacketsTest, LongDataFrameLeavesInPiecesOfThirtyNineBytes) {
    const Bytes data = Counting(100);
    // The frame as a whole, before it is cut: 0x64 is the 100 data bytes and 0x67 is 100 + 3. Its
    // 107 bytes leave as 39 + 39 + 29, and only the first piece carries the frame head.
    Bytes frame = {0x00, 0x16, 0x67, 0x00, 0x00, 0x64, 0x00};
    frame.insert(frame.end(), data.begin(), data.end());
    ASSERT_EQ(frame.size(), 107u);

    SendFirmwareData(link, ROUTE_FIRMWARE, data.data(), 100);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], Report({0x81, 39}, Bytes(frame.begin(), frame.begin() + 39)));
    EXPECT_EQ(sent[1], Report({0x81, 39}, Bytes(frame.begin() + 39, frame.begin() + 78)));
    EXPECT_EQ(sent[2], Report({0x81, 29}, Bytes(frame.begin() + 78, frame.end())));
}

TEST_F(PacketsTest, RefusedPieceDropsTheRest) {
    trace::Capture capture;
    // The device goes away after it was opened, so the failure comes from the write itself. 100
    // bytes would need three pieces.
    platform->SetGone(path, true);
    const Bytes data = Counting(100);
    SendFirmwareData(link, ROUTE_FIRMWARE, data.data(), 100);
    EXPECT_EQ(capture.CountMessage("WriteHid error\n"), 1);
    EXPECT_EQ(capture.CountMessage("write_len=64\n"), 1); // only the first piece was tried
}

TEST_F(PacketsTest, DataThatDoesNotFitTheFrameBufferIsRefused) {
    const Bytes data(2000, 0xAB);
    // The frame buffer takes 1024 bytes and the head needs seven, so 1017 bytes of data are the
    // most that fit. One more is refused before any piece is sent.
    EXPECT_EQ(SendFirmwarePacket(link, ROUTE_FIRMWARE, SET_FIRMWARE_DATA, data.data(), 1018), -1);
    EXPECT_TRUE(Sent().empty());
    SendFirmwareData(link, ROUTE_FIRMWARE, data.data(), 1017);
    EXPECT_EQ(Sent().size(), 27u); // 1024 frame bytes in pieces of 39
}

TEST_F(PacketsTest, ErasePacket) {
    // The size is rounded up to whole blocks of 0x8000: 40000 + 0x7FFF is 72767, which the mask
    // cuts to 65536 = 0x10000. It stands in the report as 00 01 00 00, just before the address,
    // both with the highest byte first.
    const uint32_t address = 0x08012340;
    EXPECT_EQ(Generate_BootCmdPacket(link, nullptr, 0, address, (40000 + 0x7FFF) & ~0x7FFFu,
                                     BOOT_ERASE, 0),
              1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0],
              Report({0x81, 0x37, 0x00, 0x17, 0x23, 0x00, 0x00, 0x20, 0x00, 0x00, 0x04, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x01, 0x23, 0x40}));
}

TEST_F(PacketsTest, BootWritesAdvanceTheAddressAndPadShortChunks) {
    uint32_t address = 0x1000;
    // The link keeps a pointer, so sending changes this variable, which must outlive the sends.
    link.bootAddress = &address;
    link.bootLength = 40;
    const Bytes first = Counting(32);
    // A stale byte after the short chunk must not reach the flash.
    Bytes last = Counting(8, 0x40);
    last.resize(32, 0xCC);
    SendFirmwarePacket(link, ROUTE_BOOT, SET_FIRMWARE_DATA, first.data(), 32);
    SendFirmwarePacket(link, ROUTE_BOOT, SET_FIRMWARE_DATA, last.data(), 8);
    // The short chunk also moves the address by a full 32 bytes, because it was padded to that
    // size.
    EXPECT_EQ(address, 0x1040u);

    // Shared by both writes: 0x20 is the padded chunk size and the closing 0x28 is bootLength, the
    // 40 bytes of the whole transfer. The address follows and is the one before the step, 0x1000
    // and then 0x1020.
    const Bytes head = {0x81, 0x37, 0x00, 0x17, 0x23, 0x00, 0x00, 0x20, 0x00, 0x00, 0x03,
                        0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28};
    Bytes firstHead = head;
    firstHead.insert(firstHead.end(), {0x00, 0x00, 0x10, 0x00});
    Bytes lastHead = head;
    lastHead.insert(lastHead.end(), {0x00, 0x00, 0x10, 0x20});
    Bytes padded = Counting(8, 0x40);
    padded.resize(32, 0xFF);

    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Report(firstHead, first));
    EXPECT_EQ(sent[1], Report(lastHead, padded));
}

TEST(SwapBytes, ReverseInPlace) {
    uint8_t two[2] = {0x12, 0x34};
    uint8_t four[4] = {0x12, 0x34, 0x56, 0x78};
    SwapBytes16(two);
    SwapBytes32(four);
    EXPECT_EQ(two[0], 0x34);
    EXPECT_EQ(two[1], 0x12);
    EXPECT_EQ(Bytes(four, four + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
}
