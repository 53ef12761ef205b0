// Closing the window at any moment of a two-section update: the workers end
// and are joined within the close bound, nothing of the image is claimed
// sent, and no handle stays open.
#include "SessionFixture.h"

#include <atomic>
#include <chrono>

#include "CloseMoments.h"
#include "ObservedHidPlatform.h"

using sim::ImageBuilder;

using namespace close_moments;

// Each row gets a fresh receiver and window. The hooks call close at the row's moment, on
// whichever thread reaches it, while the test thread drives the update and then checks what was
// shown, flashed and left open.
TEST_F(SessionTest, ClosingAtAnyMoment) {
    SetEraseWaitForTesting(50);
    const auto image = ImageBuilder::TwoSections(256, 128);
    for (const Row& c : kRows) {
        SCOPED_TRACE(c.name);
        sim::ReceiverKnobs knobs;
        knobs.endAnswer = sim::EndAnswer::FlashReply;
        knobs.eraseBusyTimes = 2;
        knobs.stayInUpdateMode = true;
        auto receiver = std::make_shared<sim::VirtualHidPlatform>(knobs);
        auto observed = std::make_shared<ObservedHidPlatform>(receiver);
        platform = receiver;
        // The window talks through observed, which reports each write to the hook below; receiver
        // stays at hand for the checks.
        window = std::make_unique<ScriptedWindow>(observed);

        std::atomic<bool> closed{false};
        std::atomic<bool> stopping{false}; // the window has been asked to close
        std::chrono::steady_clock::time_point closedAt;
        auto close = [&] {
            // Only the first call counts, so closedAt keeps the time of the first request even if
            // several hooks fire.
            if (closed.exchange(true))
                return;
            closedAt = std::chrono::steady_clock::now();
            window->RequestStopWorkers();
            stopping = true;
        };
        // 256 / 32 = 8 data chunks in the first section.
        WriteMoments writes(c.moment, 256 / 32);
        std::atomic<int> writesAfterClose{0};
        observed->OnWrite([&](const uint8_t* r, std::size_t n) {
            // Once a close has begun nothing new goes out (not even RECV_FAIL).
            if (stopping)
                ++writesAfterClose;
            // Checked after stopping, so the write that triggers the close is not itself counted
            // as one after it.
            if (writes.Reached(r, n))
                close();
        });
        window->OnPrompt([&](const std::wstring& text) {
            if (IsMomentPrompt(c.moment, text))
                close();
        });
        window->OnFileDialog([&] {
            if (c.moment == Moment::FileDialog)
                close();
        });
        if (c.moment == Moment::FirstScan)
            receiver->AddDevice("virtual:1", BOOT_VID, LATEST_PID);
        if (c.moment == Moment::Start)
            close();

        window->InitialScan();
        // A close during the scan leaves no session to start, and the wait below returns at once.
        if (!closed) {
            ASSERT_TRUE(WaitForWorkers());
            window->ChooseFile(WriteImage(image));
            window->AnswerPrompt(PromptAnswer::Ok);
            ASSERT_TRUE(window->OnBtnUpdate());
        }
        // A row whose moment never comes fails here instead of passing untested.
        ASSERT_TRUE(window->WaitFor([&] { return closed.load(); }, 20000));
        window->StopWorkers();
        EXPECT_LT(std::chrono::steady_clock::now() - closedAt, kCloseBound);
        EXPECT_TRUE(window->WorkersFinished());
        EXPECT_EQ(writesAfterClose.load(), 0);

        const auto texts = PromptTexts();
        const bool success = std::find(texts.begin(), texts.end(), kSuccess) != texts.end();
        // A close after the whole image went out must still show success, and any earlier one must
        // not; the flash comparison below has to agree.
        EXPECT_EQ(success, c.imageSent);
        const auto rx = receiver->ReceiverSnapshot();
        EXPECT_EQ(rx.ViolationsText(), "");
        const bool flashed =
            sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())).empty();
        EXPECT_EQ(flashed, c.imageSent);
        EXPECT_FALSE(g_TransferLedger.Open()); // nothing more goes out

        // The window goes first, so that a handle still counted afterwards is a leaked one.
        window.reset();
        EXPECT_EQ(receiver->OpenHandleCount(), 0u);
        platform.reset();
    }
}
