// Every phase of a two-section update against every kind of fault: what the
// user is shown, that success is never claimed, and that every thread ends.
#include "SessionFixture.h"

#include <chrono>
#include <thread>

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
            window->AnswerPrompt(IDOK);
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
            EXPECT_EQ(window->m_pFirmwareFile, nullptr);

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
                window->AnswerPrompt(IDOK);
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
                EXPECT_EQ(window->m_pFirmwareFile, nullptr);

                window->StopWorkers();
                window.reset();
                platform.reset();
            }
        }
    }
}
