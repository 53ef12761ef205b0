// The whole conversation through the real Linux platform: the engine's
// threads on /dev/hidrawN, the virtual receiver behind the pty.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "ImageBuilder.h"
#include "LinuxHidPlatform.h"
#include "PtyDevice.h"
#include "PublicFunc.h"
#include "ScriptedWindow.h"
#include "Session.h"
#include "Testbed.h"
#include "VirtualReceiver.h"

namespace {

class WholeUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { SetEraseWaitForTesting(2); }
    void TearDown() override { SetEraseWaitForTesting(1000); }

    ReportResponder Receiver() {
        return [this](const uint8_t* r, std::size_t n) {
            std::lock_guard<std::mutex> hold(rxLock);
            std::vector<HidReport> out;
            for (const sim::Report& a : rx.OnOutputReport(r, n))
                out.push_back(a);
            return out;
        };
    }

    Testbed bed; // before the platform: a udev object made earlier sees nothing
    std::shared_ptr<LinuxHidPlatform> platform = std::make_shared<LinuxHidPlatform>();
    std::mutex rxLock;
    sim::VirtualReceiver rx;
};

TEST_F(WholeUpdateTest, VersionQueryAndTwoSectionUpdate) {
    sim::ReceiverKnobs knobs;
    knobs.version = 0x00010064;
    knobs.eraseBusyTimes = 1;
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    rx.SetKnobs(knobs);
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());

    const auto image = sim::ImageBuilder::TwoSections(1024, 500);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("whole-update-" + std::to_string(getpid()) + ".dat");
    ASSERT_TRUE(image.WriteTo(file.string()));

    ScriptedWindow window(platform);
    window.InitialScan();
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }));
    EXPECT_EQ(window.VersionLabel(), L"V1.00  Beta1");

    window.ChooseFile(Utf8ToWide(file.string()));
    window.AnswerPrompt(IDOK);
    ASSERT_TRUE(window.OnBtnUpdate());
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }, 30000));
    window.StopWorkers();
    std::filesystem::remove(file);

    ASSERT_FALSE(window.Prompts().empty());
    EXPECT_EQ(window.Prompts().back().text, L"Firmware upgraded successful!");
    // The end report left the program before the thread ended; the device's
    // thread hands it to the receiver on its own time.
    EXPECT_TRUE(window.WaitFor([&] {
        std::lock_guard<std::mutex> hold(rxLock);
        return rx.SessionCompleted();
    }));
    std::lock_guard<std::mutex> hold(rxLock);
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    EXPECT_TRUE(rx.SessionCompleted());
}

} // namespace
