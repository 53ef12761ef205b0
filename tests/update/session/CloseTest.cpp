// Closing the window at any moment of a two-section update: the workers end
// and are joined within the close bound, nothing of the image is claimed
// sent, and no handle stays open.
#include "SessionFixture.h"

#include <atomic>
#include <chrono>

#include "ObservedHidPlatform.h"
#include "Packets.h"

using sim::ImageBuilder;

namespace {

enum class Moment {
    Start,
    FirstScan,
    FileDialog,
    Confirmation,
    MidFirstSection,
    EndOfFirstSection,
    EraseWaits,
    MidBootSection,
    SuccessPrompt,
};

struct Case {
    const char* name;
    Moment moment;
    bool imageSent; // all of the image reached the receiver before the close
};

const Case kCases[] = {
    {"at start", Moment::Start, false},
    {"during the first scan", Moment::FirstScan, false},
    {"in the file dialog", Moment::FileDialog, false},
    {"at the confirmation", Moment::Confirmation, false},
    {"mid first section", Moment::MidFirstSection, false},
    // The close comes while the chunk that ends the first section is being
    // written: the erase that would follow is not sent.
    {"at the end of the first section", Moment::EndOfFirstSection, false},
    {"during the erase waits", Moment::EraseWaits, false},
    {"mid boot section", Moment::MidBootSection, false},
    {"in the success prompt", Moment::SuccessPrompt, true},
};

// One stuck write (the kernel's USB time-out) past the second the window
// waits for its workers: the bound that closing promises.
constexpr auto kCloseBound = std::chrono::seconds(6);

bool IsDataChunk(const uint8_t* r) {
    return r[3] == FIRMWARE_FRAME && r[6] == SET_FIRMWARE_DATA;
}
bool IsBootCommand(const uint8_t* r, uint16_t cmd) {
    return r[3] == BOOT_FRAME && r[9] == (cmd >> 8) && r[10] == (cmd & 0xFF);
}

} // namespace

TEST_F(SessionTest, ClosingAtAnyMoment) {
    SetEraseWaitForTesting(50);
    const auto image = ImageBuilder::TwoSections(256, 128);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sim::ReceiverKnobs knobs;
        knobs.endAnswer = sim::EndAnswer::FlashReply;
        knobs.eraseBusyTimes = 2;
        auto receiver = std::make_shared<sim::VirtualHidPlatform>(knobs);
        auto observed = std::make_shared<ObservedHidPlatform>(receiver);
        platform = receiver;
        window = std::make_unique<ScriptedWindow>(observed);

        std::atomic<bool> closed{false};
        std::atomic<bool> stopping{false}; // the window has been asked to close
        std::chrono::steady_clock::time_point closedAt;
        auto close = [&] {
            if (closed.exchange(true))
                return;
            closedAt = std::chrono::steady_clock::now();
            window->RequestStopWorkers();
            stopping = true;
        };
        int dataChunks = 0, erasePackets = 0, bootWrites = 0;
        std::atomic<int> writesAfterClose{0};
        observed->OnWrite([&](const uint8_t* r, std::size_t n) {
            // Once a close has begun nothing new goes out (not even RECV_FAIL).
            if (stopping)
                ++writesAfterClose;
            if (n < 11)
                return;
            if (IsDataChunk(r) && ++dataChunks == 4 && c.moment == Moment::MidFirstSection)
                close();
            if (IsDataChunk(r) && dataChunks == 8 && c.moment == Moment::EndOfFirstSection)
                close();
            if (IsBootCommand(r, BOOT_ERASE) && ++erasePackets == 2 &&
                c.moment == Moment::EraseWaits)
                close();
            if (IsBootCommand(r, BOOT_WRITE) && ++bootWrites == 2 &&
                c.moment == Moment::MidBootSection)
                close();
        });
        window->OnPrompt([&](const std::wstring& text) {
            if ((c.moment == Moment::FirstScan && text == window->LoadLangString(32)) ||
                (c.moment == Moment::Confirmation &&
                 text.rfind(L"Update firmware version", 0) == 0) ||
                (c.moment == Moment::SuccessPrompt && text == kSuccess))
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
        if (!closed) {
            ASSERT_TRUE(WaitForWorkers());
            window->ChooseFile(WriteImage(image));
            window->AnswerPrompt(IDOK);
            ASSERT_TRUE(window->OnBtnUpdate());
        }
        ASSERT_TRUE(window->WaitFor([&] { return closed.load(); }, 20000));
        window->StopWorkers();
        EXPECT_LT(std::chrono::steady_clock::now() - closedAt, kCloseBound);
        EXPECT_TRUE(window->WorkersFinished());
        EXPECT_EQ(writesAfterClose.load(), 0);

        const auto texts = PromptTexts();
        const bool success = std::find(texts.begin(), texts.end(), kSuccess) != texts.end();
        EXPECT_EQ(success, c.imageSent);
        const auto rx = receiver->ReceiverSnapshot();
        EXPECT_EQ(rx.ViolationsText(), "");
        const bool flashed =
            sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())).empty();
        EXPECT_EQ(flashed, c.imageSent);
        EXPECT_EQ(window->m_pFirmwareFile, nullptr);

        window.reset();
        EXPECT_EQ(receiver->OpenHandleCount(), 0u);
        platform.reset();
    }
}
