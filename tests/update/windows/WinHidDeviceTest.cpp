// The Win32 HID platform against the receiver played by wine_hid_host: a fake
// hidraw node that Wine's winebus presents as a HID device. Run only through
// the host, which answers the version query and unplugs the node when this
// program prints its request.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "hid/Hid.h"
#include "hid/windows/WinHidPlatform.h"
#include "sim/VirtualReceiver.h"

namespace {

using Clock = std::chrono::steady_clock;

class RecordingOwner : public CHidOwner {
public:
    PromptAnswer ShowPrompt(const std::wstring&, PromptButtons) override {
        return PromptAnswer::Ok;
    }
    std::wstring LoadLangString(int) override { return L""; }
    void OnHidArrival(const std::string& path) override { arrivals.push_back(path); }
    void OnHidRemoval(const std::string& path) override {
        removals.push_back(path);
        removalThreads.push_back(CurrentThreadId());
    }

    std::vector<std::string> arrivals, removals;
    std::vector<uint32_t> removalThreads;
};

bool SamePath(std::string a, std::string b) {
    // Windows compares interface paths without regard to case.
    auto lower = [](std::string& s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
    };
    lower(a);
    lower(b);
    return a == b;
}

// Pumps this thread's messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        PumpMessages(50);
    }
    return true;
}

std::vector<HidInterface> Receivers(HidPlatform& platform) {
    std::vector<HidInterface> found;
    for (const HidInterface& itf : platform.ListHidInterfaces()) {
        if (itf.vendorId == BOOT_VID && itf.productId == BOOT_PID)
            found.push_back(itf);
    }
    return found;
}

// What the receiver answers to the version query, report id first.
sim::Report ExpectedReply(uint32_t version) {
    sim::VirtualReceiver rx;
    sim::ReceiverKnobs knobs;
    knobs.version = version;
    rx.SetKnobs(knobs);
    std::vector<uint8_t> query(64, 0);
    const uint8_t head[] = {0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
    std::memcpy(query.data(), head, sizeof head);
    return rx.OnOutputReport(query.data(), query.size()).at(0);
}

TEST(WinHidDevice, FindsTheReceiverQueriesItsVersionAndSeesItGo) {
    auto platform = std::make_shared<WinHidPlatform>();

    // winebus adds the node a moment after the server starts.
    ASSERT_TRUE(PumpUntil([&] { return !Receivers(*platform).empty(); }, std::chrono::seconds(30)))
        << "the receiver never appeared among the HID interfaces";
    const std::vector<HidInterface> all = platform->ListHidInterfaces();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const HidInterface& i) {
        return i.vendorId == 0x845E;
    })) << "Wine's own HID devices are missing: the receiver was not picked out among others";
    ASSERT_EQ(Receivers(*platform).size(), 1u);

    RecordingOwner owner;
    CHid hid(platform);
    hid.m_hOwnerWnd = &owner;
    ASSERT_TRUE(hid.DetectDevice());
    EXPECT_EQ(g_DeviceType.load(), DEVICE_TYPE_BOOT);
    EXPECT_EQ(hid.GetDevicePath(), Receivers(*platform).front().path);
    EXPECT_TRUE(hid.m_hDevNotify) << "no device notification registration";

    // The version query: the host's node accepts only the exact report and
    // answers with the version reply.
    ASSERT_TRUE(hid.OpenDevicePath());
    hid.SetReadTimeout(10000);
    const uint8_t query[] = {0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
    ASSERT_TRUE(hid.WriteHid(query, sizeof query));
    uint8_t payload[64] = {};
    ASSERT_EQ(hid.ReadHid(payload, 64), WAIT_OBJECT_0);
    const sim::Report reply = ExpectedReply(0x00010107);
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 63),
              std::vector<uint8_t>(reply.begin() + 1, reply.end()));

    // Nothing more comes: a read ends with the time-out, and the device is
    // still there.
    hid.SetReadTimeout(200);
    std::memset(payload, 0xEE, sizeof payload);
    const auto start = Clock::now();
    EXPECT_EQ(hid.ReadHid(payload, 64), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(payload[0], 0xEE) << "a timed-out read changed the buffer";
    EXPECT_FALSE(hid.IsDeviceGone());

    // Unplug: reads end as gone (not as time-outs for ever), and the removal
    // reaches the owner on this thread.
    std::printf("wine-hid-host: unplug\n");
    std::fflush(stdout);
    EXPECT_TRUE(PumpUntil(
        [&] {
            if (!hid.IsDeviceGone())
                hid.ReadHid(payload, 64);
            return hid.IsDeviceGone() && !owner.removals.empty();
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(hid.IsDeviceGone()) << "the unplug was never seen by a read";
    EXPECT_FALSE(hid.WriteHid(query, sizeof query));
    ASSERT_FALSE(owner.removals.empty()) << "no removal notification";
    EXPECT_TRUE(
        std::any_of(owner.removals.begin(), owner.removals.end(),
                    [&](const std::string& p) { return SamePath(p, hid.GetDevicePath()); }));
    EXPECT_EQ(owner.removalThreads.front(), CurrentThreadId());
    EXPECT_TRUE(Receivers(*platform).empty());
    EXPECT_FALSE(hid.DetectDevice());
}

} // namespace
