#include "SessionFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "FakeHidPlatform.h"
#include "FirmwareImage.h"
#include "Packets.h"
#include "Trace.h"
#include "resource.h"

using sim::ImageBuilder;

TEST_F(SessionTest, CancelledFileDialogEndsTheSessionQuietly) {
    Start();
    window->ChooseFile(std::nullopt);
    ASSERT_TRUE(window->OnBtnUpdate());
    ASSERT_TRUE(WaitForWorkers());

    const auto rx = platform->ReceiverSnapshot();
    EXPECT_EQ(rx.Counters().updateRequests, 1u);
    EXPECT_EQ(rx.Counters().headers, 0u);
    EXPECT_TRUE(window->Prompts().empty());
    ASSERT_EQ(window->FileDialogs().size(), 1u);
    EXPECT_EQ(window->FileDialogs()[0].filter, L"File type(*.dat)|*.dat||");
    EXPECT_EQ(window->FileDialogs()[0].flags, 6u);
    // Disabled for the session, then enabled again by the final scan.
    const auto button = window->UpdateButtonCalls();
    ASSERT_GE(button.size(), 2u);
    EXPECT_FALSE(button[button.size() - 2]);
    EXPECT_TRUE(button.back());
}

TEST_F(SessionTest, CancelledConfirmationSendsNoHeader) {
    Start();
    trace::Capture capture;
    ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::OneSection(64)), IDCANCEL));
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().headers, 0u);
    EXPECT_EQ(window->m_Hid.GetReadTimeout(), 200u);
    EXPECT_TRUE(capture.HasMessage("MessageBox == IDCANCEL\n"));
    ASSERT_EQ(window->Prompts().size(), 1u);
    EXPECT_EQ(window->Prompts()[0].text, L"Update firmware version: V1.05");
    EXPECT_EQ(window->Prompts()[0].buttonType, PROMPT_OK_CANCEL);
}

TEST_F(SessionTest, UnreadableFileIsReported) {
    Start();
    ASSERT_TRUE(RunUpdate(Utf8ToWide((dir / "missing.dat").string())));
    EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{L"Open file error! Please check the file!"});
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().headers, 0u);
}

TEST_F(SessionTest, SixtyFourByteImage) {
    Start();
    trace::Capture capture;
    const auto image = ImageBuilder::OneSection(64);
    ASSERT_TRUE(RunUpdate(WriteImage(image)));

    // No move for the first chunk, 100 after the second, 0 after success.
    EXPECT_EQ(window->ProgressPositions(), (std::vector<int>{100, 0}));
    EXPECT_EQ(PromptTexts(),
              (std::vector<std::wstring>{L"Update firmware version: V1.05", kSuccess}));
    EXPECT_EQ(window->m_Hid.GetReadTimeout(), 10u);
    EXPECT_EQ(g_bTransferring.load(), 0);
    EXPECT_TRUE(capture.HasMessage("Exit Usb_UpdateThread\n"));

    const auto rx = platform->ReceiverSnapshot();
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    EXPECT_TRUE(rx.SessionCompleted());
}

TEST_F(SessionTest, TwoSectionsWithABusyErase) {
    sim::ReceiverKnobs knobs;
    knobs.eraseBusyTimes = 2;
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    Start(knobs);
    trace::Capture capture;
    const auto image = ImageBuilder::TwoSections(4096, 2000, sim::VersionWord(261, 2));
    ASSERT_TRUE(RunUpdate(WriteImage(image)));

    EXPECT_EQ(PromptTexts(),
              (std::vector<std::wstring>{L"Update firmware version: V2.61  Beta2", kSuccess}));
    EXPECT_EQ(capture.CountMessage("BOOT is busy!\n"), 2);
    const auto rx = platform->ReceiverSnapshot();
    // The first read of the erase meets the receiver's answer to the last
    // chunk (it cannot know that a second section follows); then busy,
    // busy, done.
    EXPECT_EQ(rx.Counters().erasePackets, 4u);
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    const auto progress = window->ProgressPositions();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    EXPECT_EQ(progress.back(), 0);
}

TEST_F(SessionTest, EraseThatKeepsFailingEndsTheSession) {
    sim::ReceiverKnobs knobs;
    knobs.eraseErrorAlways = true;
    Start(knobs);
    trace::Capture capture;
    ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::TwoSections(256, 64))));
    EXPECT_EQ(PromptTexts().back(), kFailure);
    EXPECT_TRUE(capture.HasMessage("BootEraseFlash err\n"));
    // Ten answers read, the first being the answer to the last chunk.
    EXPECT_EQ(capture.CountMessage("Erase Flash Error\n"), 9);
    EXPECT_EQ(platform->ReceiverSnapshot().Counters().erasePackets, 11u);
    EXPECT_TRUE(platform->ReceiverSnapshot().Flash().bootWrites.empty());
}

TEST_F(SessionTest, FailureInTheMiddleKeepsTheProgress) {
    sim::ReceiverKnobs knobs;
    knobs.failAtChunk = 5;
    knobs.failCommand = sim::kCmdUpdateFail18;
    Start(knobs);
    ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::OneSection(320))));
    EXPECT_EQ(PromptTexts().back(), kFailure);
    EXPECT_EQ(window->Progress(), 50); // five chunks of ten went out
    EXPECT_EQ(window->m_pFirmwareFile, nullptr);
    // Re-enabled at once by the failure while the receiver is present.
    EXPECT_TRUE(window->UpdateButtonCalls().back());
}

TEST_F(SessionTest, VersionTexts) {
    struct Case {
        uint32_t word;
        const wchar_t* label;
    } cases[] = {{0xFFFFFFFF, L"?"}, {0x00010064, L"V1.00  Beta1"}, {123, L"V1.23"}};
    for (const Case& c : cases) {
        sim::ReceiverKnobs knobs;
        knobs.version = c.word;
        Start(knobs);
        ASSERT_TRUE(WaitForWorkers());
        EXPECT_EQ(window->VersionLabel(), c.label);
        EXPECT_EQ(window->GetVersionText(), c.label);
        EXPECT_EQ(cur_devVersion.load(), c.word);
        window->StopWorkers();
        window.reset();
    }
}

TEST_F(SessionTest, UpdateWhileAVersionQueryWaits) {
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = std::chrono::milliseconds(150); // the query is still waiting
    Start(knobs);
    const auto image = ImageBuilder::OneSection(96);
    knobs.reportLatency = {};
    platform->SetKnobs(knobs);
    ASSERT_TRUE(RunUpdate(WriteImage(image)));
    EXPECT_EQ(PromptTexts().back(), kSuccess);
    const auto rx = platform->ReceiverSnapshot();
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
}

TEST_F(SessionTest, ArrivalAndRemovalFollowTheReceiver) {
    Start();
    ASSERT_TRUE(WaitForWorkers());
    platform->Unplug();
    EXPECT_FALSE(window->UpdateButtonCalls().back());
    EXPECT_FALSE(window->DeviceStates().back());
    platform->Plug();
    EXPECT_TRUE(window->UpdateButtonCalls().back());
    EXPECT_TRUE(window->DeviceStates().back());
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(window->VersionLabel(), L"V1.05");
}

// Two queries of a receiver that does not answer: the second supersedes the
// first, and the reply ends the one left.
TEST(VersionQueries, SecondQuerySupersedesTheFirst) {
    auto fake = std::make_shared<FakeHidPlatform>();
    const std::string path = fake->AddDevice(BOOT_VID, BOOT_PID);
    ScriptedWindow window(fake);
    auto queries = [&] {
        int n = 0;
        for (const auto& r : fake->Written(path))
            n += r[3] == 0x16 && r[6] == GET_FIRMWARE_VERSION;
        return n;
    };
    window.InitialScan();
    ASSERT_TRUE(window.WaitFor([&] { return queries() == 1; }));
    Get_Version();
    ASSERT_TRUE(window.WaitFor([&] { return queries() == 2; }));
    std::vector<uint8_t> reply(64, 0);
    const uint8_t head[] = {0x00, 0x0B, 0x00, 0x16, 0x07, 0x00, 0x04,
                            0x04, 0x00, 0x05, 0x01, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), reply.begin());
    fake->QueueInput(path, reply);
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }));
    EXPECT_EQ(window.VersionLabel(), L"V2.61");
    EXPECT_EQ(queries(), 2);
}

// Requests that meet no running transfer.
TEST(StrayRequests, AreHandledWithoutAnImage) {
    auto fake = std::make_shared<FakeHidPlatform>();
    const std::string path = fake->AddDevice(BOOT_VID, BOOT_PID);
    ScriptedWindow window(fake);
    window.m_Hid.SetDevicePath(path);
    g_DeviceType = DEVICE_TYPE_BOOT;
    ASSERT_TRUE(window.m_Hid.OpenDevicePath());
    ResetSessionState();
    uint8_t request[63] = {0x00, 0x16, 0x01, 0x00, 0x14};

    // No transfer ran: the end frame still goes out, but no success prompt.
    OnRecvPacket(request);
    ASSERT_EQ(fake->Written(path).size(), 1u);
    EXPECT_EQ(fake->Written(path)[0][6], SET_FIRMWARE_END);
    EXPECT_TRUE(window.Prompts().empty());

    // After a failure the state stays at data with the image closed: nothing
    // is read or sent.
    trace::Capture capture;
    g_UpdateState = UPD_DATA;
    OnRecvPacket(request);
    EXPECT_EQ(fake->Written(path).size(), 1u);
    EXPECT_TRUE(capture.HasMessage("data request without an open image ignored\n"));

    // A frame whose byte 0 is not 0 is ignored.
    g_UpdateState = UPD_END;
    request[0] = 0x01;
    OnRecvPacket(request);
    EXPECT_EQ(fake->Written(path).size(), 1u);
}

// After an update the receiver runs its new firmware: it leaves update mode
// and comes back as a receiver that runs the latest firmware, which the
// window announces and does not offer to update. Kept in update mode, it is
// shown ready for the next update.
TEST_F(SessionTest, AfterAnUpdateTheReceiverRestarts) {
    for (bool stay : {false, true}) {
        SCOPED_TRACE(stay ? "kept in update mode" : "restarting");
        sim::ReceiverKnobs knobs;
        knobs.stayInUpdateMode = stay;
        knobs.restartTime = std::chrono::milliseconds(10);
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
        window = std::make_unique<ScriptedWindow>(platform);
        window->InitialScan();
        ASSERT_TRUE(WaitForWorkers());
        const auto image = ImageBuilder::OneSection(256, sim::VersionWord(107));
        ASSERT_TRUE(RunUpdate(WriteImage(image)));

        // The restart comes on the receiver's own time: after the success,
        // unless the machine is too busy to show that prompt first.
        const std::wstring latest = window->LoadLangString(IDS_ALREADY_LATEST);
        std::vector<std::wstring> expected{L"Update firmware version: V1.07", kSuccess};
        if (!stay) {
            ASSERT_TRUE(window->WaitFor([&] { return PromptTexts().size() == 3; }, 20000));
            expected.push_back(latest);
            ASSERT_TRUE(window->WaitFor(
                [&] {
                    return !window->DeviceStates().back() && !window->UpdateButtonCalls().back();
                },
                20000));
        }
        auto texts = PromptTexts();
        std::sort(texts.begin() + 1, texts.end());
        std::sort(expected.begin() + 1, expected.end());
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(window->DeviceStates().back(), stay);
        EXPECT_EQ(window->UpdateButtonCalls().back(), stay);
        const auto itfs = platform->ListHidInterfaces();
        ASSERT_EQ(itfs.size(), 1u);
        EXPECT_EQ(itfs[0].productId, stay ? BOOT_PID : LATEST_PID);
        const auto rx = platform->ReceiverSnapshot();
        EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
        EXPECT_EQ(rx.ViolationsText(), "");

        window->StopWorkers();
        window.reset();
        platform.reset();
    }
}

// A receiver that this user may not open: the scan says what to do about it
// in the terms of the system it runs on.
TEST(PermissionHint, SpeaksOfThisSystem) {
    auto fake = std::make_shared<FakeHidPlatform>();
    const std::string path = fake->AddDevice(BOOT_VID, BOOT_PID);
    fake->SetOpenable(path, false, HidOpenError::PermissionDenied);
    ScriptedWindow window(fake);
    window.InitialScan();
    ASSERT_EQ(window.Prompts().size(), 1u);
    const std::wstring text = window.Prompts()[0].text;
#if defined(_WIN32)
    EXPECT_EQ(text.find(L"udev"), std::wstring::npos);
    EXPECT_NE(text.find(L"another program may be using it"), std::wstring::npos);
#else
    EXPECT_NE(text.find(L"udev rule 70-velmor-receiver.rules"), std::wstring::npos);
#endif
    window.StopWorkers();
}
