// The plan made before any device is touched says exactly what the session
// itself does with an image: refused images fail the session before a byte
// is sent, accepted ones go through whole.
#include "SessionFixture.h"

#include "engine/ImagePlan.h"

using sim::ImageBuilder;

namespace {

// The image stays a builder because it is used twice: written to disk for the plan and the
// session, then built again to compare with the receiver's flash.
struct Case {
    const char* name;
    ImageBuilder image;
    ImageVerdict verdict;
    // Checked for refused images too: a plan can be refused and still list the section before the
    // fault.
    std::size_t sections;
};

std::vector<Case> Cases() {
    // Added after a 128-byte section, this gives the same 128 + 96 sizes as the accepted pair, so
    // the refusal turns on the version.
    sim::ImageSectionSpec zeroVersion;
    zeroVersion.version = 0;
    zeroVersion.address = ImageBuilder::kAtAddress;
    zeroVersion.data.assign(96, 0x5A);
    return {
        {"one section", ImageBuilder::OneSection(100), ImageVerdict::Ok, 1},
        {"two sections", ImageBuilder::TwoSections(128, 96), ImageVerdict::Ok, 2},
        // The first section is not a whole number of chunks: the last chunk
        // eats into the AT header, which is then read from the wrong place.
        {"first section off the chunk size", ImageBuilder::TwoSections(100, 96),
         ImageVerdict::FirstNotAligned, 1},
        {"small second section after 100 bytes", ImageBuilder::TwoSections(100, 4),
         ImageVerdict::FirstNotAligned, 1},
        {"AT version 0", ImageBuilder::OneSection(128).AddSection(zeroVersion),
         ImageVerdict::ATHeaderRejected, 1},
        {"AT shorter than its header says", ImageBuilder::TwoSections(128, 96).LengthWord(200),
         ImageVerdict::TotalZero, 1},
        {"first section too long", ImageBuilder::OneSection(100).LengthWord(5000),
         ImageVerdict::TotalZero, 1},
        {"stray tail", ImageBuilder::TwoSections(128, 96).StrayTail(5),
         ImageVerdict::ATHeaderRejected, 1},
        {"empty", ImageBuilder(), ImageVerdict::Empty, 0},
        {"short header", ImageBuilder().ShortHeader(10), ImageVerdict::ShortHeader, 0},
    };
}

} // namespace

TEST_F(SessionTest, ImageCheckAgreesWithTheSession) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::wstring file = WriteImage(c.image, std::string("img.dat"));
        const ImagePlan check = PlanFirmwareImage(WideToPathBytes(file));
        EXPECT_EQ(check.verdict, c.verdict) << ImageVerdictText(check.verdict);
        EXPECT_EQ(check.sections.size(), c.sections);
        if (check.Ok()) {
            uint32_t sum = 0;
            for (const ImageSection& s : check.sections)
                sum += s.length;
            EXPECT_EQ(check.totalLength, sum);
        }

        // Until here no platform or window exists, so the plan can rest on nothing but the file.
        Start();
        // Start leaves a version query running; it has to end before Update is pressed.
        ASSERT_TRUE(WaitForWorkers());
        // True means that the session ran and its thread ended, not that it succeeded, so refused
        // images pass here as well.
        ASSERT_TRUE(RunUpdate(file));
        const SessionResult result = GetSessionResult();
        EXPECT_EQ(result.outcome == SessionOutcome::Succeeded, check.Ok())
            << SessionFailureText(result.failure);
        if (!check.Ok()) {
            EXPECT_EQ(result.failure, SessionFailure::ImageRejected);
            const auto rx = platform->ReceiverSnapshot();
            // The version query and the update request still go out, so the check is on headers
            // and data, not on all messages.
            EXPECT_EQ(rx.Counters().headers, 0u);
            EXPECT_EQ(rx.Counters().dataChunks + rx.Counters().bootWrites, 0u);
        } else {
            EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(platform->ReceiverSnapshot().Flash(),
                                                               c.image.Build())),
                      "");
        }
        // Workers stop before the window they use goes. Without the resets the next Start would
        // build its window while the old one still lives.
        window->StopWorkers();
        window.reset();
        platform.reset();
    }
}

TEST(ImageCheck, UnreadableFiles) {
    EXPECT_EQ(PlanFirmwareImage("/nonexistent/fw.dat").verdict, ImageVerdict::Unreadable);
    // A directory exists but holds no readable bytes; that counts as Unreadable, not Empty.
    EXPECT_EQ(PlanFirmwareImage("/").verdict, ImageVerdict::Unreadable);
}
