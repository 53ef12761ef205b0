// Every phase of a two-section update against every kind of fault: what the
// user is shown, that success is never claimed, and that every thread ends.
#include "SessionFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "ObservedHidPlatform.h"

using sim::ImageBuilder;

namespace {

// Output messages of the run below (RECV_FAIL not counted): 1 the version
// query, 2 UPDATE_REQUEST, 3 the header, 4-7 the four data chunks, 8 the
// erase, 9-11 the three boot writes, 12 the end. Chunks 1-4 are data, 5-7
// boot writes.
struct Phase {
    const char* name;
    int message; // the message of that phase
    int chunk;   // 0: no chunk in this phase
};
const Phase kPhases[] = {
    {"before VERIFY_OK", 2, 0},        {"header", 3, 0}, {"first chunk", 4, 1},
    {"middle of first section", 5, 2}, {"erase", 8, 0},  {"middle of AT section", 10, 6},
    {"before the end", 11, 7},
};

enum class Fault { Silence, Fail15, Fail18, Unplug, Garbage };
const char* Name(Fault f) {
    switch (f) {
    case Fault::Silence:
        return "silence";
    case Fault::Fail15:
        return "UPDATE_FAIL_15";
    case Fault::Fail18:
        return "UPDATE_FAIL_18";
    case Fault::Unplug:
        return "unplug";
    case Fault::Garbage:
        return "garbage";
    }
    return "";
}

enum class Outcome { Nothing, Failure, Success };

} // namespace

TEST_F(SessionTest, FaultMatrix) {
    const auto image = ImageBuilder::TwoSections(128, 96);
    for (const Phase& phase : kPhases) {
        for (Fault fault :
             {Fault::Silence, Fault::Fail15, Fault::Fail18, Fault::Unplug, Fault::Garbage}) {
            if ((fault == Fault::Fail15 || fault == Fault::Fail18) && phase.chunk == 0)
                continue; // the receiver fails only a chunk
            SCOPED_TRACE(std::string(phase.name) + " x " + Name(fault));

            sim::ReceiverKnobs knobs;
            knobs.endAnswer = sim::EndAnswer::FlashReply;
            Outcome expected = Outcome::Failure;
            switch (fault) {
            case Fault::Silence:
                knobs.silentAfterMessage = phase.message - 1;
                // Silence only ends a session on its own while erasing.
                expected = phase.message == 8 ? Outcome::Failure : Outcome::Nothing;
                break;
            case Fault::Fail15:
            case Fault::Fail18:
                knobs.failAtChunk = phase.chunk;
                knobs.failCommand =
                    fault == Fault::Fail15 ? sim::kCmdUpdateFail15 : sim::kCmdUpdateFail18;
                break;
            case Fault::Unplug:
                knobs.unplugAtMessage = phase.message;
                // Before the file is confirmed nothing was transferred.
                expected = phase.message == 2 ? Outcome::Nothing : Outcome::Failure;
                break;
            case Fault::Garbage:
                knobs.garbageEvery = 1;
                knobs.badByte0Every = 2;
                expected = Outcome::Success;
                break;
            }

            Start(knobs);
            ASSERT_TRUE(WaitForWorkers()); // the version query answered
            const std::wstring file = WriteImage(image);
            window->ChooseFile(file);
            window->AnswerPrompt(PromptAnswer::Ok);
            ASSERT_TRUE(window->OnBtnUpdate());
            if (expected == Outcome::Nothing && fault == Fault::Silence) {
                // The session waits for the receiver; closing the window ends it.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_FALSE(window->WorkersFinished());
                window->StopWorkers();
            }
            ASSERT_TRUE(WaitForWorkers());

            const auto texts = PromptTexts();
            const bool success = std::find(texts.begin(), texts.end(), kSuccess) != texts.end();
            const bool failure = std::find(texts.begin(), texts.end(), kFailure) != texts.end();
            EXPECT_EQ(success, expected == Outcome::Success);
            EXPECT_EQ(failure, expected == Outcome::Failure);

            // The engine's own word on the session agrees with what was shown,
            // and says why it failed.
            const SessionResult result = GetSessionResult();
            EXPECT_EQ(result.outcome == SessionOutcome::Succeeded, expected == Outcome::Success);
            if (expected != Outcome::Success) {
                EXPECT_EQ(result.outcome, SessionOutcome::Failed);
                SessionFailure why = SessionFailure::Stopped;
                if (fault == Fault::Fail15 || fault == Fault::Fail18)
                    why = SessionFailure::ReceiverRefused;
                else if (fault == Fault::Unplug)
                    why = SessionFailure::DeviceGone;
                else if (fault == Fault::Silence && phase.message == 8)
                    why = SessionFailure::EraseFailed;
                EXPECT_EQ(result.failure, why) << SessionFailureText(result.failure);
            }
            EXPECT_EQ(result.dataSent, phase.chunk > 1 || phase.message > 4 ||
                                           (phase.chunk == 1 && fault != Fault::Unplug) ||
                                           expected == Outcome::Success)
                << "dataSent";

            const auto rx = platform->ReceiverSnapshot();
            EXPECT_EQ(rx.ViolationsText(), "");
            const std::string diff =
                sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build()));
            if (expected == Outcome::Success)
                EXPECT_EQ(diff, "");
            else
                EXPECT_NE(diff, "");
            EXPECT_FALSE(g_TransferLedger.Open()); // nothing more goes out

            window->StopWorkers();
            window.reset();
            platform.reset();
        }
    }
}

namespace {

// The same run's messages whose write the platform refuses: every kind of
// report the session sends, chunks of both sections at their first, middle
// and last place.
struct RefusedMessage {
    const char* name;
    int message;
};
const RefusedMessage kRefused[] = {
    {"header", 3},           {"first chunk", 4},
    {"third chunk", 6},      {"last first-section chunk", 7},
    {"erase packet", 8},     {"first boot write", 9},
    {"last boot write", 11}, {"end frame", 12},
};

const char* Name(sim::WriteRefusal how) {
    switch (how) {
    case sim::WriteRefusal::Error:
        return "error";
    case sim::WriteRefusal::Timeout:
        return "time-out";
    case sim::WriteRefusal::Short:
        return "short write";
    }
    return "";
}

} // namespace

// A report that does not go out whole is never passed over: the session ends
// there as failed, whether or not the receiver asks again after RECV_FAIL.
TEST_F(SessionTest, RefusedWriteMatrix) {
    const auto image = ImageBuilder::TwoSections(128, 96);
    for (const RefusedMessage& refused : kRefused) {
        for (sim::WriteRefusal how :
             {sim::WriteRefusal::Error, sim::WriteRefusal::Timeout, sim::WriteRefusal::Short}) {
            for (bool asksAgain : {true, false}) {
                SCOPED_TRACE(std::string(refused.name) + " x " + Name(how) + " x " +
                             (asksAgain ? "receiver asks again" : "receiver silent"));
                sim::ReceiverKnobs knobs;
                knobs.endAnswer = sim::EndAnswer::FlashReply;
                knobs.repeatAnswerOnRecvFail = asksAgain;
                Start(knobs);
                ASSERT_TRUE(WaitForWorkers()); // the version query answered
                platform->RefuseWrite(refused.message, how);
                window->ChooseFile(WriteImage(image));
                window->AnswerPrompt(PromptAnswer::Ok);
                ASSERT_TRUE(window->OnBtnUpdate());
                if (!WaitForWorkers(5000)) {
                    ADD_FAILURE() << "the session did not end after the refused write";
                    window->StopWorkers();
                }

                const SessionResult result = GetSessionResult();
                EXPECT_EQ(result.outcome, SessionOutcome::Failed);
                EXPECT_EQ(result.failure, SessionFailure::WriteRefused)
                    << SessionFailureText(result.failure);
                // Nothing new went out after the refused report.
                EXPECT_EQ(platform->MessagesWritten(), refused.message);
                const auto texts = PromptTexts();
                EXPECT_EQ(std::count(texts.begin(), texts.end(), kFailure), 1);
                EXPECT_EQ(std::count(texts.begin(), texts.end(), kSuccess), 0);

                const auto rx = platform->ReceiverSnapshot();
                // Only the refused report itself may be malformed (cut short).
                for (const sim::Violation& v : rx.Violations())
                    EXPECT_TRUE(how == sim::WriteRefusal::Short && v.bytes.size() < 64)
                        << v.ToString();
                EXPECT_FALSE(g_TransferLedger.Open()); // nothing more goes out

                window->StopWorkers();
                window.reset();
                platform.reset();
            }
        }
    }
}

namespace {

enum class FileChange { None, Truncate, Emptied, Extend, Replace };

// One session of a row: the image, the receiver, and what happens to the
// file once the transfer has begun.
struct Row {
    const char* name;
    ImageBuilder image;
    std::function<void(sim::ReceiverKnobs&)> receiver;
    FileChange change;
    SessionFailure failure; // None: the session succeeds
    uint64_t dataOut;       // data chunks and boot writes the receiver got
    uint64_t ends;
    uint32_t stallBoundMs = STALL_BOUND_WINDOW_MS;
};

} // namespace

// What was confirmed is what lands, and only a whole image gets the end.
TEST_F(SessionTest, ConfirmedImageRows) {
    const auto none = [](sim::ReceiverKnobs&) {};
    const Row rows[] = {
        // 128 + 96: data chunks 1-4, boot writes 5-7.
        {"early end in the first section", ImageBuilder::TwoSections(128, 96),
         [](sim::ReceiverKnobs& k) { k.endEarlyAtChunk = 2; }, FileChange::None,
         SessionFailure::EndedEarly, 2, 0},
        {"early end in the boot section", ImageBuilder::TwoSections(128, 96),
         [](sim::ReceiverKnobs& k) { k.endEarlyAtChunk = 6; }, FileChange::None,
         SessionFailure::EndedEarly, 6, 0},
        // Each busy answer starts the count of ten again.
        {"erase busy twelve times", ImageBuilder::TwoSections(128, 96),
         [](sim::ReceiverKnobs& k) { k.eraseBusyTimes = 12; }, FileChange::None,
         SessionFailure::None, 7, 1},
        {"erase busy for ever", ImageBuilder::TwoSections(128, 96),
         [](sim::ReceiverKnobs& k) { k.eraseBusyTimes = 1000000; }, FileChange::None,
         SessionFailure::Stalled, 4, 0, 300},
        // It asks for the first chunk, then never answers again.
        {"silent after the first request", ImageBuilder::TwoSections(128, 96),
         [](sim::ReceiverKnobs& k) { k.silentAfterMessage = 3; }, FileChange::None,
         SessionFailure::Stalled, 1, 0, 300},
        {"small second section", ImageBuilder::TwoSections(100, 4), none, FileChange::None,
         SessionFailure::ImageRejected, 0, 0},
        {"file truncated mid-flash", ImageBuilder::TwoSections(256, 96), none, FileChange::Truncate,
         SessionFailure::None, 11, 1},
        {"file emptied mid-flash", ImageBuilder::OneSection(300), none, FileChange::Emptied,
         SessionFailure::None, 10, 1},
        {"file extended mid-flash", ImageBuilder::TwoSections(256, 96), none, FileChange::Extend,
         SessionFailure::None, 11, 1},
        {"file replaced mid-flash", ImageBuilder::TwoSections(256, 96), none, FileChange::Replace,
         SessionFailure::None, 11, 1},
        // The receiver's end request after the only chunk gets the end frame.
        {"image of 32 bytes", ImageBuilder::OneSection(32), none, FileChange::None,
         SessionFailure::None, 1, 1},
        {"image of 5 bytes", ImageBuilder::OneSection(5), none, FileChange::None,
         SessionFailure::None, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetStallBound(row.stallBoundMs);
        sim::ReceiverKnobs knobs;
        knobs.stayInUpdateMode = true;
        row.receiver(knobs);
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
        auto observed = std::make_shared<ObservedHidPlatform>(platform);
        const std::wstring file = WriteImage(row.image);
        const std::string path = WideToPathBytes(file);
        // The second data chunk is about to go out: the file changes.
        std::atomic<int> chunks{0};
        observed->OnWrite([&](const uint8_t* r, std::size_t) {
            if (r[2] != 0x00 || r[3] != 0x16 || r[6] != 0x00 || ++chunks != 2)
                return;
            std::vector<uint8_t> bytes = row.image.Build();
            switch (row.change) {
            case FileChange::None:
                return;
            case FileChange::Truncate:
                bytes.resize(28 + 100);
                break;
            case FileChange::Emptied:
                bytes.clear();
                break;
            case FileChange::Extend:
                bytes.insert(bytes.end(), 5000, 0xA5);
                break;
            case FileChange::Replace:
                bytes = ImageBuilder::OneSection(4096, sim::VersionWord(200)).Seed(7).Build();
                break;
            }
            ASSERT_TRUE(sim::WriteFileBytes(path, bytes));
        });
        window = std::make_unique<ScriptedWindow>(observed);
        window->InitialScan();
        ASSERT_TRUE(WaitForWorkers());
        ASSERT_TRUE(RunUpdate(file));

        const SessionResult result = GetSessionResult();
        const auto rx = platform->ReceiverSnapshot();
        EXPECT_EQ(result.outcome == SessionOutcome::Succeeded, row.failure == SessionFailure::None)
            << SessionFailureText(result.failure);
        EXPECT_EQ(result.failure, row.failure) << SessionFailureText(result.failure);
        EXPECT_EQ(rx.Counters().dataChunks + rx.Counters().bootWrites, row.dataOut);
        EXPECT_EQ(rx.Counters().ends, row.ends);
        if (row.failure == SessionFailure::None) {
            EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), row.image.Build())), "");
            EXPECT_EQ(rx.ViolationsText(), "");
            EXPECT_EQ(PromptTexts().back(), kSuccess);
        } else {
            const auto texts = PromptTexts();
            EXPECT_EQ(std::count(texts.begin(), texts.end(), kSuccess), 0);
        }
        const auto progress = window->ProgressPositions();
        EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](int p) { return p <= 100; }));

        window->StopWorkers();
        window.reset();
        platform.reset();
    }
    SetStallBound(STALL_BOUND_WINDOW_MS);
}
