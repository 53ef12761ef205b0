#include "SessionFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "FakeHidPlatform.h"
#include "ObservedHidPlatform.h"
#include "common/Trace.h"
#include "engine/FirmwareImage.h"
#include "engine/Packets.h"
#include "engine/SessionThreads.h"
#include "res/resource.h"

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
    ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::OneSection(64)), PromptAnswer::Cancel));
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

// An image that would fail on the way is refused after the file dialog and
// before its confirmation, in every front end: the failure prompt, and the
// receiver gets nothing but what a cancelled file dialog sends.
TEST_F(SessionTest, ImageThatWouldFailIsRefusedBeforeAByteIsSent) {
    std::vector<uint8_t> random(3000);
    uint32_t x = 12345;
    for (uint8_t& b : random) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"random bytes", random},
        {"empty file", {}},
        {"AT header refused", ImageBuilder::TwoSections(256, 96).Version(0).Build()},
        {"short header", ImageBuilder().ShortHeader(12).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        ASSERT_TRUE(WaitForWorkers());
        const std::string file = (dir / (std::string(c.name) + ".dat")).string();
        ASSERT_TRUE(sim::WriteFileBytes(file, c.bytes));
        ASSERT_TRUE(RunUpdate(Utf8ToWide(file)));

        EXPECT_EQ(PromptTexts(), std::vector<std::wstring>{kFailure});
        const SessionResult result = GetSessionResult();
        EXPECT_EQ(result.outcome, SessionOutcome::Failed);
        EXPECT_EQ(result.failure, SessionFailure::ImageRejected);
        EXPECT_FALSE(result.dataSent);
        const auto rx = platform->ReceiverSnapshot();
        EXPECT_EQ(rx.Counters().messages, 2u); // the version query and UPDATE_REQUEST
        EXPECT_EQ(rx.Counters().headers, 0u);
        EXPECT_EQ(window->m_Hid.GetReadTimeout(), 200u);
        EXPECT_EQ(g_bTransferring.load(), 0);
        EXPECT_TRUE(window->UpdateButtonCalls().back());

        window->StopWorkers();
        window.reset();
        platform.reset();
    }
}

// Only the receiver in update mode gets a session: another known device that
// the scan meets first, at the start or plugged in later, gets not a byte.
TEST_F(SessionTest, KnownNonReceiverListedFirstGetsNoSession) {
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "listed at the start" : "plugged in later");
        platform = std::make_shared<sim::VirtualHidPlatform>();
        auto observed = std::make_shared<ObservedHidPlatform>(platform);
        std::atomic<int> writes{0};
        window = std::make_unique<ScriptedWindow>(observed);
        if (atStart)
            platform->AddDevice("virtual:-1", 0x1235, 0xAB11);
        window->InitialScan();
        ASSERT_TRUE(WaitForWorkers());
        if (!atStart)
            platform->AddDevice("virtual:-1", 0x1235, 0xAB11); // its arrival scans
        observed->OnWrite([&](const uint8_t*, std::size_t) { ++writes; });
        window->ChooseFile(WriteImage(ImageBuilder::OneSection(64)));
        EXPECT_FALSE(window->OnBtnUpdate());
        ASSERT_TRUE(WaitForWorkers());

        EXPECT_EQ(writes.load(), 0);
        EXPECT_TRUE(window->FileDialogs().empty());
        EXPECT_EQ(window->SessionsStarted(), 0);
        // The window shows what the scan found: no receiver in update mode.
        EXPECT_FALSE(window->UpdateButtonCalls().back());
        EXPECT_FALSE(window->DeviceStates().back());
        EXPECT_FALSE(window->m_Hid.HandlesOpen() &&
                     window->m_Hid.OpenDeviceType() != DEVICE_TYPE_BOOT);

        window->StopWorkers();
        window.reset();
        platform.reset();
    }
}

// A session whose thread is still in its last turn when the next one starts:
// every start is matched by exactly one end, the superseded one included.
TEST_F(SessionTest, EverySessionStartGetsOneEnd) {
    sim::ReceiverKnobs knobs;
    knobs.failAtChunk = 2;
    Start(knobs);
    ASSERT_TRUE(WaitForWorkers());
    std::atomic<bool> pressed{false};
    // In the failure prompt the first session is over (Update is usable
    // again) while its thread has not left its loop: Update is pressed there.
    window->OnPrompt([&](const std::wstring& text) {
        if (text == kFailure && !pressed.exchange(true)) {
            EXPECT_TRUE(window->OnBtnUpdate());
        }
    });
    window->ChooseFile(WriteImage(ImageBuilder::OneSection(256)));
    window->AnswerPrompt(PromptAnswer::Ok);
    window->ChooseFile(std::nullopt); // the second session: the dialog is cancelled
    ASSERT_TRUE(window->OnBtnUpdate());
    ASSERT_TRUE(window->WaitFor([&] { return pressed.load() && window->WorkersFinished(); }));
    window->StopWorkers();

    EXPECT_EQ(window->SessionsStarted(), 2);
    const auto ended = window->SessionsEnded();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].failure, SessionFailure::ReceiverRefused);
    EXPECT_EQ(ended[1].failure, SessionFailure::NotConfirmed);
}

// A session that broke off after its header leaves nothing for the next:
// that one sends its own image whole, from its first byte.
TEST_F(SessionTest, ASessionAfterAFailedOneStartsClean) {
    Start();
    ASSERT_TRUE(WaitForWorkers());
    platform->RefuseWrite(3, sim::WriteRefusal::Error); // the first session's header
    ASSERT_TRUE(RunUpdate(WriteImage(ImageBuilder::OneSection(640), "first.dat")));
    EXPECT_EQ(GetSessionResult().failure, SessionFailure::WriteRefused);

    const auto image = ImageBuilder::TwoSections(256, 96, sim::VersionWord(107)).Seed(3);
    ASSERT_TRUE(RunUpdate(WriteImage(image, "second.dat")));
    EXPECT_EQ(GetSessionResult().outcome, SessionOutcome::Succeeded);
    const auto rx = platform->ReceiverSnapshot();
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    EXPECT_EQ(rx.Counters().ends, 1u);
    EXPECT_EQ(g_TransferLedger.BytesSent(), 352u);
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
    EXPECT_EQ(window->Progress(), 50);     // five chunks of ten went out
    EXPECT_FALSE(g_TransferLedger.Open()); // nothing more goes out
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

    // No transfer ran: neither the end frame nor a prompt, and no session
    // is ended by it.
    g_bUpdateOver = 0;
    OnRecvPacket(request);
    EXPECT_TRUE(fake->Written(path).empty());
    EXPECT_TRUE(window.Prompts().empty());
    EXPECT_EQ(g_bUpdateOver.load(), 0);

    // After a failure the state stays at data with the transfer closed:
    // nothing is sent.
    trace::Capture capture;
    g_UpdateState = UPD_DATA;
    OnRecvPacket(request);
    EXPECT_TRUE(fake->Written(path).empty());
    EXPECT_TRUE(capture.HasMessage("data request without a transfer ignored\n"));

    // A frame whose byte 0 is not 0 is ignored.
    g_UpdateState = UPD_END;
    request[0] = 0x01;
    OnRecvPacket(request);
    EXPECT_TRUE(fake->Written(path).empty());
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
