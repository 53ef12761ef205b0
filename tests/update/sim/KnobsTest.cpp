// Each knob of the receiver does what it says.
#include <gtest/gtest.h>

#include "HandReports.h"
#include "HandTool.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualReceiver.h"

using namespace hand;
using std::chrono::microseconds;

namespace {

// Sets knobs on a simulated receiver and checks how its answers, counters, flash and recorded
// violations change. Knobs are filled in before the receiver is constructed from them. A test then
// either sends single reports through Send and looks at the answers it returns, or lets a HandTool
// run a whole update and judges its outcome. A session goes in a fixed order: update request,
// header, data chunks of 32 bytes, then for an image with an AT section the erase and the boot
// writes. No threads or real delays are involved, as the receiver answers within the call.
std::vector<sim::Report> Send(sim::VirtualReceiver& rx, const Bytes& r) {
    return rx.OnOutputReport(r.data(), r.size());
}

} // namespace

TEST(Knobs, VersionWordIsReported) {
    // The words cover a plain version, one with a beta number in the upper half, and one with
    // every bit set, so no part of the word may be dropped or treated specially.
    for (uint32_t word : {105u, 0x00010064u, 0xFFFFFFFFu}) {
        sim::ReceiverKnobs k;
        k.version = word;
        sim::VirtualReceiver rx(k);
        const auto a = Send(rx, VersionQuery());
        ASSERT_EQ(a.size(), 1u);
        // 00 16 07 00 04, data length 4, then the word little-endian at frame offset 7.
        EXPECT_TRUE(Is(a[0], {0x0B, 0x00, 0x16, 0x07, 0x00, 0x04, 0x04, 0x00}));
        EXPECT_EQ(VersionOf(a[0]), word);
    }
}

TEST(Knobs, LatencyGrowsForFlashWrites) {
    sim::ReceiverKnobs k;
    k.reportLatency = microseconds(1000);
    k.flashWriteLatency = microseconds(5000);
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::OneSection(64).Build();
    Send(rx, UpdateRequest());
    // The update request writes no flash, so it costs the plain report latency.
    EXPECT_EQ(rx.AnswerDelay(), microseconds(1000));
    Send(rx, Header(image.data()));
    Send(rx, Chunk(&image[28], 32));
    // A chunk is written to flash, which adds its own time to the report latency: 1000 + 5000 =
    // 6000.
    EXPECT_EQ(rx.AnswerDelay(), microseconds(6000));
    Send(rx, RecvFail());
    // The delay belongs to the latest report and does not stick: a RECV_FAIL after the chunk is
    // back at the plain latency.
    EXPECT_EQ(rx.AnswerDelay(), microseconds(1000));
}

TEST(Knobs, SilentAfterMessageAnswersNothingMore) {
    sim::ReceiverKnobs k;
    k.silentAfterMessage = 3; // request, header, first chunk
    // Repeating is switched on to show that silence wins over it: the tool's RECV_FAIL frames
    // bring no old answer back.
    k.repeatAnswerOnRecvFail = true;
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::OneSection(256).Build();
    HandTool tool{rx, image};
    EXPECT_EQ(tool.Run(), Outcome::Silent);
    EXPECT_EQ(rx.Counters().dataChunks, 2u); // the third message's request still came
    EXPECT_EQ(rx.Counters().recvFail, 3u);
    // Request, header and two chunks make 4; the three RECV_FAIL frames are counted apart and do
    // not move the message number that the knobs go by.
    EXPECT_EQ(rx.Counters().messages, 4u);
    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
}

TEST(Knobs, FailAtChunkAnswersTheFailureInsteadOfARequest) {
    struct Case {
        int chunk;
        uint8_t command;
        uint64_t kept;
    };
    // Chunk 3 is a data chunk; chunk 10 is the second boot write (8 data chunks first).
    for (const Case c : {Case{3, 0x15, 64}, Case{10, 0x18, 256}}) {
        SCOPED_TRACE(c.chunk);
        sim::ReceiverKnobs k;
        k.failAtChunk = c.chunk;
        k.failCommand = c.command;
        sim::VirtualReceiver rx(k);
        const Bytes image = sim::ImageBuilder::TwoSections(256, 1000).Build();
        HandTool tool{rx, image};
        EXPECT_EQ(tool.Run(), Outcome::Failure);
        ASSERT_FALSE(tool.sent.empty());
        // After a failure the receiver stays in its failed phase: a repeated message gets no
        // answer and is recorded as out of order. As it is the sole violation, the run before it
        // was in order.
        const auto last = Send(rx, tool.sent.back()); // sent again after the failure
        EXPECT_TRUE(last.empty());
        EXPECT_EQ(rx.Phase(), sim::ReceiverPhase::Failed);
        EXPECT_EQ(rx.Flash().firmwareData.size(), c.kept);
        EXPECT_EQ(rx.Flash().bootWrites.size(), c.chunk > 8 ? 1u : 0u);
        ASSERT_EQ(rx.Violations().size(), 1u);
        EXPECT_EQ(rx.Violations()[0].kind, sim::ViolationKind::Order);
    }
}

TEST(Knobs, EraseAnswersBusyThenErrorThenDone) {
    sim::ReceiverKnobs k;
    k.eraseBusyTimes = 2;
    k.eraseErrorTimes = 1;
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::TwoSections(32, 100).Build();
    Send(rx, UpdateRequest());
    Send(rx, Header(image.data()));
    // The first section is one chunk long, so this chunk completes it and the erase may follow.
    Send(rx, Chunk(&image[28], 32));
    // The busy answers are used up first, then the error, and the fourth erase is the one that
    // succeeds.
    const uint16_t expected[] = {0x0010, 0x0010, 0x0001, 0x0000};
    for (uint16_t status : expected) {
        // The 100 bytes of AT data are rounded up to one erase unit of 32 KiB, 0x8000.
        const auto a = Send(rx, Erase(0x8000, sim::ImageBuilder::kAtAddress));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(IsBootAnswer(a[0], status)) << status;
        // Flash counts as erased from the answer with status 0 on, not from the first erase
        // packet.
        EXPECT_EQ(rx.Flash().erased.empty(), status != 0);
    }
}

TEST(Knobs, EraseErrorAlwaysMakesTheToolGiveUp) {
    sim::ReceiverKnobs k;
    k.eraseErrorAlways = true;
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::TwoSections(64, 100).Build();
    HandTool tool{rx, image};
    EXPECT_EQ(tool.Run(), Outcome::Failure);
    EXPECT_EQ(rx.Counters().erasePackets, 11u); // the first, then one per answer read
    EXPECT_TRUE(rx.Flash().erased.empty());
    // Giving up is the tool's decision: the receiver remains in its erase phase and does not fail
    // on its own.
    EXPECT_EQ(rx.Phase(), sim::ReceiverPhase::Erasing);
}

TEST(Knobs, UnplugAtMessageDropsThatMessageAndAllAfter) {
    sim::ReceiverKnobs k;
    k.unplugAtMessage = 4; // request, header, chunk 1, chunk 2
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::OneSection(256).Build();
    HandTool tool{rx, image};
    EXPECT_EQ(tool.Run(), Outcome::Gone);
    EXPECT_TRUE(rx.Unplugged());
    // Chunk 1 is stored and chunk 2, the message that pulls the plug, is lost.
    EXPECT_EQ(rx.Flash().firmwareData.size(), 32u);
    const auto after = Send(rx, VersionQuery());
    EXPECT_TRUE(after.empty());
    // The message that pulled the plug is counted, while the query sent afterwards is not.
    EXPECT_EQ(rx.Counters().messages, 4u);

    rx.Replug();
    EXPECT_EQ(Send(rx, VersionQuery()).size(), 1u);
}

TEST(Knobs, InjectedReportsComeAheadOfTheAnswers) {
    sim::ReceiverKnobs k;
    k.garbageEvery = 2;
    k.badByte0Every = 3;
    sim::VirtualReceiver rx(k);
    std::vector<std::vector<sim::Report>> batches;
    for (int i = 0; i < 6; ++i)
        batches.push_back(Send(rx, VersionQuery()));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The knobs count messages from 1: messages 2 and 4 get garbage, 3 gets the bad frame, and
        // 6 gets both, garbage first, for three reports in all.
        const bool garbage = (i + 1) % 2 == 0, bad = (i + 1) % 3 == 0;
        const auto& b = batches[i];
        ASSERT_EQ(b.size(), 1u + garbage + bad);
        std::size_t at = 0;
        if (garbage) {
            // Index 0 is the report id and index 1 the length byte, so the frame starts at index 2
            // and its type is at index 3.
            EXPECT_EQ(b[at][2], 0x00);
            EXPECT_NE(b[at][3], 0x16); // a frame type nobody knows
            EXPECT_NE(b[at][3], 0x14);
            EXPECT_NE(b[at][3], 0x19);
            ++at;
        }
        if (bad) {
            // Apart from its byte 0 of 0x01 this is a short frame of the usual shape, so a tool
            // has to check that byte to turn it down.
            EXPECT_TRUE(Is(b[at], {0x05, 0x01, 0x16, 0x01, 0x00, 0x14}));
            ++at;
        }
        EXPECT_EQ(VersionOf(b[at]), 105u);
    }
    // A tool that ignores them still gets the image across.
    sim::VirtualReceiver rx2(k);
    const Bytes image = sim::ImageBuilder::TwoSections(256, 1000).Build();
    HandTool tool{rx2, image};
    EXPECT_EQ(tool.Run(), Outcome::Success);
    EXPECT_TRUE(rx2.Violations().empty()) << rx2.ViolationsText();
    EXPECT_TRUE(sim::CompareFlashWithImage(rx2.Flash(), image).empty());
}

TEST(Knobs, DuplicatedDataRequests) {
    sim::ReceiverKnobs k;
    k.duplicateDataRequests = true;
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::OneSection(64).Build();
    Send(rx, UpdateRequest());
    const auto a = Send(rx, Header(image.data()));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(IsDataRequest(a[0]) && IsDataRequest(a[1]));
    // Both requests may be answered with a chunk.
    Send(rx, Chunk(&image[28], 32));
    Send(rx, Chunk(&image[60], 32));
    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
    // Two requests follow the header and two follow each of the two chunks, the last one included:
    // 3 * 2 = 6.
    EXPECT_EQ(rx.Counters().dataRequests, 6u);
}

TEST(Knobs, EndAnswerCanBeAFlashReply) {
    sim::ReceiverKnobs k;
    k.endAnswer = sim::EndAnswer::FlashReply;
    for (const Bytes& image : {sim::ImageBuilder::OneSection(64).Build(),
                               sim::ImageBuilder::TwoSections(64, 64).Build()}) {
        sim::VirtualReceiver rx(k);
        HandTool tool{rx, image};
        EXPECT_EQ(tool.Run(), Outcome::Success);
        EXPECT_TRUE(rx.SessionCompleted());
        EXPECT_TRUE(sim::CompareFlashWithImage(rx.Flash(), image).empty());
    }
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::OneSection(32).Build();
    Send(rx, UpdateRequest());
    Send(rx, Header(image.data()));
    // The single chunk is also the last, so its answer is the end answer, and the flash reply
    // comes in place of a data request rather than beside it.
    const auto a = Send(rx, Chunk(&image[28], 32));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(IsFlashReply32(a[0]));
}

TEST(Knobs, RecvFailIsCountedAndOptionallyAnsweredAgain) {
    for (bool repeat : {false, true}) {
        sim::ReceiverKnobs k;
        k.repeatAnswerOnRecvFail = repeat;
        sim::VirtualReceiver rx(k);
        EXPECT_TRUE(Send(rx, RecvFail()).empty()); // nothing to repeat yet
        Send(rx, UpdateRequest());
        // What is repeated is the answer to the update request; a RECV_FAIL does not replace it as
        // the last message.
        const auto a = Send(rx, RecvFail());
        EXPECT_EQ(rx.Counters().recvFail, 2u);
        ASSERT_EQ(a.size(), repeat ? 1u : 0u);
        if (repeat) {
            EXPECT_TRUE(IsVerifyOk(a[0]));
        }
    }
}

TEST(Knobs, HeldEndOfFirstSectionWaitsForRecvFailOrGoesWithTheErase) {
    sim::ReceiverKnobs k;
    k.holdEndOfFirstSection = true;
    {
        sim::VirtualReceiver rx(k);
        const Bytes image = sim::ImageBuilder::OneSection(64).Build();
        Send(rx, UpdateRequest());
        Send(rx, Header(image.data()));
        Send(rx, Chunk(&image[28], 32));
        // The last chunk is taken without an answer, which to a tool looks like a lost report.
        EXPECT_TRUE(Send(rx, Chunk(&image[60], 32)).empty());
        const auto a = Send(rx, RecvFail());
        ASSERT_EQ(a.size(), 1u);
        EXPECT_TRUE(IsDataRequest(a[0]));
        // The held answer is released once; a second RECV_FAIL finds nothing left to send.
        EXPECT_TRUE(Send(rx, RecvFail()).empty());
    }
    // With an AT section the erase comes first and its polling meets only
    // erase answers.
    sim::VirtualReceiver rx(k);
    const Bytes image = sim::ImageBuilder::TwoSections(256, 1000).Build();
    HandTool tool{rx, image};
    EXPECT_EQ(tool.Run(), Outcome::Success);
    // One erase packet is enough, so the held data request did not get in the way of the erase
    // answer.
    EXPECT_EQ(rx.Counters().erasePackets, 1u);
    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
    EXPECT_TRUE(sim::CompareFlashWithImage(rx.Flash(), image).empty());
}
