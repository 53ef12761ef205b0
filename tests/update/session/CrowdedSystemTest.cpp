// The receiver among other HID devices that come and go: what the window
// shows after each change, a transfer that scans run through, unplugging
// while the user decides, and a press in the instant after a failure.
#include "SessionFixture.h"

#include <atomic>
#include <thread>

#include "engine/Packets.h"

using sim::ImageBuilder;

namespace {

// A mouse receiver of another maker: openable, never a known device.
constexpr uint16_t kOtherVid = 0x046D;
constexpr uint16_t kOtherPid = 0xC52B;
// Listed before the receiver ("virtual:0"), as a lower hidraw number is.
const std::string kBefore = "virtual:-1";
const std::string kAfter = "virtual:9";

// Counts Update enabled while a session runs; once armed, presses Update
// the moment it is enabled (before the session that enabled it has left its
// loop).
class WatchingWindow : public ScriptedWindow {
public:
    using ScriptedWindow::ScriptedWindow;
    void EnableUpdateButton(bool enable) override {
        if (enable && g_bUpdateOver == 0)
            ++enabledDuringSession;
        ScriptedWindow::EnableUpdateButton(enable);
        if (enable && armed.exchange(false))
            pressed = OnBtnUpdate();
    }
    std::atomic<int> enabledDuringSession{0};
    std::atomic<bool> armed{false};
    std::atomic<bool> pressed{false};
};

} // namespace

// The receiver goes while another openable device stays: the scan then
// reads "unknown", and the window must still show the receiver absent. A
// device that goes while the receiver stays shows it present again, without
// a new version query.
TEST_F(SessionTest, DeviceChangesShowTheReceiverAsTheScanFindsIt) {
    Start();
    ASSERT_TRUE(WaitForWorkers());
    platform->AddDevice(kBefore, kOtherVid, kOtherPid);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(window->DeviceStates().back());

    platform->Unplug();
    EXPECT_EQ(g_DeviceType.load(), DEVICE_TYPE_UNKNOWN);
    EXPECT_FALSE(window->UpdateButtonCalls().back());
    EXPECT_FALSE(window->DeviceStates().back());

    platform->Plug();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(window->UpdateButtonCalls().back());
    EXPECT_TRUE(window->DeviceStates().back());
    const uint64_t queries = platform->ReceiverSnapshot().Counters().versionQueries;

    window->EnableUpdateButton(false); // as a stale state would leave it
    window->ShowDeviceState(false);
    platform->Unplug(kBefore);
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(window->UpdateButtonCalls().back());
    EXPECT_TRUE(window->DeviceStates().back());
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().versionQueries, queries);
}

// Devices come and go during a two-section transfer, one of them listed
// before the receiver and one a known device of another type: each change
// runs a scan on this thread while the session writes. The image arrives
// whole, Update is never enabled while the session runs, and a press
// meanwhile starts nothing.
TEST_F(SessionTest, HotplugDuringATransfer) {
    sim::ReceiverKnobs knobs;
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    knobs.reportLatency = std::chrono::milliseconds(1);
    knobs.stayInUpdateMode = true;
    platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
    auto watching = std::make_unique<WatchingWindow>(platform);
    WatchingWindow* w = watching.get();
    window = std::move(watching);
    window->InitialScan();
    ASSERT_TRUE(WaitForWorkers());
    platform->AddDevice(kBefore, kOtherVid, kOtherPid);
    platform->AddDevice(kAfter, 0x1235, 0xAB11, false);
    ASSERT_TRUE(WaitForWorkers());

    const auto image = ImageBuilder::TwoSections(6144, 3072);
    window->ChooseFile(WriteImage(image));
    window->AnswerPrompt(PromptAnswer::Ok);
    std::atomic<bool> pressedDuringSession{false};
    window->OnPrompt([&](const std::wstring& text) {
        if (text.rfind(L"Update firmware version", 0) == 0)
            pressedDuringSession = window->OnBtnUpdate();
    });
    ASSERT_TRUE(window->OnBtnUpdate());

    int changes = 0;
    while (!window->WorkersFinished()) {
        const auto counters = platform->ReceiverSnapshot().Counters();
        if (counters.dataChunks + counters.bootWrites > 0) {
            const std::string& path = changes % 2 ? kBefore : kAfter;
            if (platform->IsPlugged(path))
                platform->Unplug(path);
            else
                platform->Plug(path);
            ++changes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // pace, not sync
    }
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_GE(changes, 4);
    EXPECT_FALSE(pressedDuringSession.load());
    EXPECT_EQ(w->enabledDuringSession.load(), 0);

    EXPECT_EQ(PromptTexts().back(), kSuccess);
    EXPECT_EQ(window->FileDialogs().size(), 1u);
    const auto rx = platform->ReceiverSnapshot();
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    EXPECT_EQ(rx.Counters().updateRequests, 1u);
    EXPECT_TRUE(window->UpdateButtonCalls().back());
    EXPECT_TRUE(window->DeviceStates().back());
}

// The receiver is unplugged while the user picks the file or confirms it;
// another device stays, so the scan's type turns unknown. The confirmed
// session fails with the failure prompt and its thread ends.
TEST_F(SessionTest, UnplugWhileTheUserDecidesEndsTheSession) {
    for (const bool inFileDialog : {true, false}) {
        SCOPED_TRACE(inFileDialog ? "in the file dialog" : "at the confirmation");
        Start();
        ASSERT_TRUE(WaitForWorkers());
        platform->AddDevice(kBefore, kOtherVid, kOtherPid);
        ASSERT_TRUE(WaitForWorkers());
        auto unplug = [this] { platform->Unplug(); };
        if (inFileDialog)
            window->OnFileDialog(unplug);
        else
            window->OnPrompt([unplug](const std::wstring& text) {
                if (text.rfind(L"Update firmware version", 0) == 0)
                    unplug();
            });
        ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::OneSection(256))));

        ASSERT_EQ(PromptTexts().size(), 2u);
        EXPECT_EQ(PromptTexts().back(), kFailure);
        EXPECT_EQ(g_DeviceType.load(), DEVICE_TYPE_UNKNOWN);
        EXPECT_EQ(platform->ReceiverSnapshot().Counters().headers, 0u);
        EXPECT_FALSE(window->UpdateButtonCalls().back());
        EXPECT_FALSE(window->DeviceStates().back());
        window->StopWorkers();
        window.reset();
        platform.reset();
    }
}

TEST_F(SessionTest, PressRightAfterAFailureStartsTheNextSession) {
    sim::ReceiverKnobs knobs;
    knobs.failAtChunk = 3;
    knobs.stayInUpdateMode = true;
    platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
    auto pressing = std::make_unique<WatchingWindow>(platform);
    WatchingWindow* w = pressing.get();
    window = std::move(pressing);
    window->InitialScan();
    ASSERT_TRUE(WaitForWorkers());

    window->ChooseFile(WriteImage(ImageBuilder::OneSection(512)));
    window->AnswerPrompt(PromptAnswer::Ok);
    window->ChooseFile(std::nullopt); // the second session: the user cancels
    window->OnPrompt([w](const std::wstring& text) {
        if (text == kFailure)
            w->armed = true;
    });
    ASSERT_TRUE(window->OnBtnUpdate());
    ASSERT_TRUE(WaitForWorkers());

    EXPECT_TRUE(w->pressed.load());
    EXPECT_EQ(PromptTexts().back(), kFailure);
    EXPECT_EQ(window->FileDialogs().size(), 2u);
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().updateRequests, 2u);
    EXPECT_TRUE(window->UpdateButtonCalls().back());
    EXPECT_EQ(g_bUpdateOver.load(), 1);
}
