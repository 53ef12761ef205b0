// Whole conversations with the receiver, from the tool's side, report by report.
#include <gtest/gtest.h>

#include "HandReports.h"
#include "HandTool.h"
#include "sim/FlashModel.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualReceiver.h"

using namespace hand;

namespace {

std::vector<sim::Report> Send(sim::VirtualReceiver& rx, const Bytes& r) {
    return rx.OnOutputReport(r.data(), r.size());
}

} // namespace

TEST(Conversation, TwoSectionsWithABusyEraseLeaveTheImageInFlash) {
    const Bytes image = sim::ImageBuilder::TwoSections(256, 1000).Build();
    ASSERT_EQ(image.size(), 28u + 256 + 28 + 1000);
    sim::ReceiverKnobs knobs;
    knobs.eraseBusyTimes = 2;
    sim::VirtualReceiver rx(knobs);

    auto answers = Send(rx, UpdateRequest());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsVerifyOk(answers[0]));
    EXPECT_EQ(answers[0][0], 0x81); // report id first

    answers = Send(rx, Header(image.data()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(IsDataRequest(answers[0]));

    // Eight chunks of 32; the last one completes the section and is answered
    // with the end request, since the receiver cannot know an AT section follows.
    for (int i = 0; i < 8; ++i) {
        answers = Send(rx, Chunk(&image[28 + 32 * i], 32));
        ASSERT_EQ(answers.size(), 1u) << i;
        EXPECT_TRUE(IsDataRequest(answers[0])) << i;
    }
    EXPECT_EQ(rx.Phase(), sim::ReceiverPhase::FirstComplete);

    // The AT header at offset 284 stays with the tool: address 0x80000, 1000 bytes.
    const uint32_t atAddress = sim::ImageBuilder::kAtAddress;
    for (int i = 0; i < 2; ++i) {
        answers = Send(rx, Erase(0x8000, atAddress));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(IsBootAnswer(answers[0], 0x0010)) << "busy " << i;
    }
    answers = Send(rx, Erase(0x8000, atAddress));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(IsBootAnswer(answers[0], 0x0000));
    EXPECT_TRUE(IsDataRequest(answers[1]));

    const std::size_t atData = 28 + 256 + 28;
    for (uint32_t off = 0; off < 1000; off += 32) {
        const std::size_t n = std::min<std::size_t>(32, 1000 - off);
        answers = Send(rx, BootWrite(1000, atAddress + off, &image[atData + off], n));
        ASSERT_EQ(answers.size(), 1u) << off;
        EXPECT_TRUE(IsDataRequest(answers[0])) << off;
    }
    EXPECT_EQ(rx.Phase(), sim::ReceiverPhase::AllWritten);

    answers = Send(rx, End());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(rx.SessionCompleted());

    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
    EXPECT_TRUE(sim::CompareFlashWithImage(rx.Flash(), image).empty())
        << sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image));
    EXPECT_EQ(rx.Flash().HeaderWord(2), 256u);
    ASSERT_EQ(rx.Flash().erased.size(), 1u);
    EXPECT_EQ(rx.Flash().erased[0].address, atAddress);
    EXPECT_EQ(rx.Flash().erased[0].length, 0x8000u);
    EXPECT_EQ(rx.Counters().dataChunks, 8u);
    EXPECT_EQ(rx.Counters().erasePackets, 3u);
    EXPECT_EQ(rx.Counters().bootWrites, 32u);
    EXPECT_EQ(rx.Counters().ends, 1u);
}

// Stray bytes after the only section go out with its last chunk; the check
// names exactly them.
TEST(Conversation, StrayTailBytesShowAsExtraBytes) {
    const Bytes image = sim::ImageBuilder::OneSection(1000).StrayTail(5).Build();
    sim::VirtualReceiver rx;
    HandTool tool{rx, image};
    EXPECT_EQ(tool.Run(), Outcome::Success);
    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
    EXPECT_EQ(rx.Counters().dataChunks, 32u);
    const auto diffs = sim::CompareFlashWithImage(rx.Flash(), image);
    ASSERT_EQ(diffs.size(), 1u) << sim::ToString(diffs);
    EXPECT_EQ(diffs[0].kind, sim::FlashDiffKind::ExtraBytes);
    EXPECT_EQ(diffs[0].address, 1000u);
    EXPECT_EQ(diffs[0].count, 5u);
}

// A tool polling the erase one answer at a time first meets the end request
// of the first section, sends the erase again, and still ends cleanly.
TEST(Conversation, ToolPollingTheEraseEndsWithTheImageInFlash) {
    for (uint32_t busy : {0u, 3u}) {
        SCOPED_TRACE(busy);
        const Bytes image = sim::ImageBuilder::TwoSections(4096, 2048).Build();
        sim::ReceiverKnobs knobs;
        knobs.eraseBusyTimes = static_cast<int>(busy);
        sim::VirtualReceiver rx(knobs);
        HandTool tool{rx, image};
        EXPECT_EQ(tool.Run(), Outcome::Success);
        EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
        EXPECT_TRUE(rx.SessionCompleted());
        EXPECT_TRUE(sim::CompareFlashWithImage(rx.Flash(), image).empty());
        EXPECT_EQ(rx.Counters().erasePackets, busy + 2);
        EXPECT_EQ(rx.Counters().bootWrites, 64u);
    }
}

TEST(Conversation, EndBeforeAllDataAndDataOutsideASessionAreOrderViolations) {
    const Bytes image = sim::ImageBuilder::OneSection(64).Build();
    sim::VirtualReceiver rx;
    Send(rx, Chunk(&image[28], 32)); // no session yet
    Send(rx, UpdateRequest());
    Send(rx, Header(image.data()));
    Send(rx, Chunk(&image[28], 32));
    Send(rx, Chunk(&image[60], 32)); // completes the section
    Send(rx, Chunk(&image[60], 32)); // one chunk too many
    Send(rx, End());
    Send(rx, End()); // no session any more
    ASSERT_EQ(rx.Violations().size(), 3u) << rx.ViolationsText();
    for (const sim::Violation& v : rx.Violations())
        EXPECT_EQ(v.kind, sim::ViolationKind::Order);
    EXPECT_EQ(rx.Violations()[0].reportIndex, 0u);
    EXPECT_EQ(rx.Violations()[1].reportIndex, 5u);
    EXPECT_NE(rx.Violations()[1].reason.find("after the first section was complete"),
              std::string::npos);
    EXPECT_EQ(rx.Violations()[2].reportIndex, 7u);
    EXPECT_TRUE(rx.SessionCompleted());
}

TEST(Conversation, BootWritesMustFollowTheEraseInOrder) {
    const Bytes image = sim::ImageBuilder::TwoSections(32, 100).Build();
    const uint32_t at = sim::ImageBuilder::kAtAddress;
    const uint8_t* atData = &image[28 + 32 + 28];
    sim::VirtualReceiver rx;
    Send(rx, UpdateRequest());
    Send(rx, Header(image.data()));
    Send(rx, Chunk(&image[28], 32));
    Send(rx, BootWrite(100, at, atData, 32)); // before the erase
    Send(rx, Erase(0x8000, at));
    Send(rx, BootWrite(100, at + 32, atData + 32, 32)); // skips the first address
    Send(rx, BootWrite(100, at + 0x8000, atData, 32));  // beyond the erased range
    ASSERT_EQ(rx.Violations().size(), 4u) << rx.ViolationsText();
    EXPECT_NE(rx.Violations()[0].reason.find("boot write while first section complete"),
              std::string::npos);
    EXPECT_NE(rx.Violations()[1].reason.find("expected 0x80000"), std::string::npos);
    EXPECT_NE(rx.Violations()[2].reason.find("expected 0x80040"), std::string::npos);
    EXPECT_NE(rx.Violations()[3].reason.find("outside the erased range"), std::string::npos);
}
