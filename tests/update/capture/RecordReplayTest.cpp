// Whole sessions on the virtual receiver, recorded and replayed through the
// engine: the replay ends the same way and every write matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "CaptureSession.h"
#include "common/PublicFunc.h"
#include "engine/Session.h"
#include "hid/capture/RecordingHidPlatform.h"
#include "hid/capture/ReplayHidPlatform.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"

namespace {

namespace fs = std::filesystem;

// Each recording test runs a session against the simulated receiver, loads the capture file or
// replays it, and compares the second run with the first. Record must come first: it leaves the
// receiver and the finished run in the fixture's members, and the path it returns is what Replay
// loads. Each replay gets a new platform built from the file alone, so nothing of the simulated
// receiver is left in it. The last test drives the recorder by hand, without a session, and reads
// the file both as text and through the parser.
std::size_t Count(const capture::Capture& cap, capture::EventKind kind, HidIoStatus status) {
    std::size_t n = 0;
    // The comparison gives 0 or 1, so adding it counts the events for which both conditions hold.
    for (const capture::Event& e : cap.events)
        n += e.kind == kind && e.status == status;
    return n;
}

// Keeps the order and number of the texts, so the result can be compared directly with the
// capture's list of notes.
std::vector<std::string> Utf8(const std::vector<std::wstring>& texts) {
    std::vector<std::string> out;
    for (const std::wstring& t : texts)
        out.push_back(WideToUtf8(t));
    return out;
}

class RecordReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown sets 1000 again, so tests that run later in the same process do not inherit
        // this short wait.
        SetEraseWaitForTesting(2);
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folder.
        dir = fs::temp_directory_path() /
              ("record-replay-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        SetEraseWaitForTesting(1000);
    }

    std::string Image(const sim::ImageBuilder& image, const std::string& name) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(image.WriteTo(path));
        return path;
    }

    // Records a session on the virtual receiver; returns the capture's path.
    // The receiver stays in update mode after the session: the capture holds
    // the session alone.
    std::string Record(sim::ReceiverKnobs knobs, const std::string& image) {
        knobs.stayInUpdateMode = true;
        // Kept in a member because a test may compare the receiver's own counters with the capture
        // after the session.
        receiver = std::make_shared<sim::VirtualHidPlatform>(knobs);
        const std::string path = (dir / "session.hidcap").string();
        std::string error;
        // The recorder is local, so this function gives up its reference on return, before the
        // caller loads the file.
        std::shared_ptr<HidPlatform> recorder = capture::WrapForRecording(receiver, path, &error);
        EXPECT_TRUE(recorder) << error;
        recorded = RunCliSession(recorder, image);
        EXPECT_TRUE(recorded.finished);
        return path;
    }

    // Replays the capture with image; the replay's own verdict in *replay.
    SessionRun Replay(const std::string& path, const std::string& image,
                      std::shared_ptr<capture::ReplayHidPlatform>* replay) {
        std::string error;
        *replay = capture::MakeReplayPlatform(path, capture::ReplayTiming::Fast, &error);
        EXPECT_TRUE(*replay) << error;
        // ASSERT_TRUE cannot be used in a function that returns a value. A capture that did not
        // load is reported above, and this return keeps the session from running on a null
        // platform.
        if (!*replay)
            return {};
        SessionRun run = RunCliSession(*replay, image);
        EXPECT_TRUE(run.finished);
        return run;
    }

    fs::path dir;
    std::shared_ptr<sim::VirtualHidPlatform> receiver;
    SessionRun recorded;
};

TEST_F(RecordReplayTest, TwoSectionsWithBusyEraseReplayToTheSameSuccess) {
    sim::ReceiverKnobs knobs;
    knobs.eraseBusyTimes = 2;
    const std::string image = Image(sim::ImageBuilder::TwoSections(1024, 512), "fw.dat");
    const std::string path = Record(knobs, image);
    ASSERT_TRUE(recorded.succeeded);

    capture::Capture cap;
    std::string error;
    ASSERT_TRUE(capture::LoadCapture(path, &cap, &error)) << error;
    // Every report the receiver took is in the capture, and the notes say how
    // the session went.
    EXPECT_EQ(Count(cap, capture::EventKind::Write, HidIoStatus::Ok),
              receiver->ReceiverSnapshot().Counters().reports);
    // Only a lower bound: the exact number of reads is not part of what the test promises.
    EXPECT_GT(Count(cap, capture::EventKind::Read, HidIoStatus::Ok), 40u);
    EXPECT_EQ(cap.NoteText("image"), "fw.dat");
    EXPECT_EQ(cap.NoteText("result"), "success");
    // The capture keeps its notes in UTF-8 while the session keeps wide strings, so one side is
    // converted first. Order and number must agree too.
    EXPECT_EQ(cap.NoteTexts("prompt"), Utf8(recorded.prompts));

    std::shared_ptr<capture::ReplayHidPlatform> replay;
    const SessionRun replayed = Replay(path, image, &replay);
    EXPECT_EQ(replayed.prompts, recorded.prompts);
    EXPECT_TRUE(replayed.succeeded);
    EXPECT_TRUE(replay->Complete()) << replay->Summary();
    EXPECT_EQ(replay->WritesMatched(), replay->WritesInCapture());
}

TEST_F(RecordReplayTest, AnUnplugIsRecordedAndReplayedAsTheSameFailure) {
    sim::ReceiverKnobs knobs;
    knobs.unplugAtMessage = 20;
    const std::string image = Image(sim::ImageBuilder::OneSection(2048), "fw.dat");
    const std::string path = Record(knobs, image);
    ASSERT_FALSE(recorded.succeeded);

    capture::Capture cap;
    std::string error;
    ASSERT_TRUE(capture::LoadCapture(path, &cap, &error)) << error;
    // Exactly one: after the write that finds the device gone, the session sends no other that
    // ends the same way.
    EXPECT_EQ(Count(cap, capture::EventKind::Write, HidIoStatus::Gone), 1u);
    // One removal of the boot path is enough; removals of other paths do not count.
    bool removal = false;
    for (const capture::Event& e : cap.events)
        removal = removal || (e.kind == capture::EventKind::Removal &&
                              e.path == sim::VirtualHidPlatform::kBootPath);
    EXPECT_TRUE(removal);
    EXPECT_EQ(cap.NoteText("result"), "failure");

    std::shared_ptr<capture::ReplayHidPlatform> replay;
    const SessionRun replayed = Replay(path, image, &replay);
    EXPECT_EQ(replayed.prompts, recorded.prompts);
    EXPECT_FALSE(replayed.succeeded);
    // Complete is about following the capture to its end, not about the update: a session that
    // failed when recorded is replayed in full by failing again.
    EXPECT_TRUE(replay->Complete()) << replay->Summary();
}

TEST_F(RecordReplayTest, AnotherImageStopsTheReplayAtItsFirstDifferentWrite) {
    const std::string image = Image(sim::ImageBuilder::OneSection(2048), "fw.dat");
    const std::string path = Record({}, image);
    ASSERT_TRUE(recorded.succeeded);

    // Same size and version, other data: the first data chunk differs.
    const std::string other =
        Image(sim::ImageBuilder().Seed(99).AddSection(sim::ImageBuilder::kFirstAddress, 2048,
                                                      sim::VersionWord(105)),
              "other.dat");
    std::shared_ptr<capture::ReplayHidPlatform> replay;
    const SessionRun replayed = Replay(path, other, &replay);
    EXPECT_FALSE(replayed.succeeded);
    const std::string error = replay->Error();
    // With position 0, rfind can match only at the start, so this checks how the message begins.
    EXPECT_EQ(error.rfind("write #", 0), 0u) << error;
    // Both dumps start with the same byte 81, so the two reports part further on.
    EXPECT_NE(error.find("\n  capture: 81"), std::string::npos) << error;
    EXPECT_NE(error.find("\n  tool:    81"), std::string::npos) << error;
    EXPECT_LT(replay->WritesMatched(), replay->WritesInCapture());
}

// What the recorder writes for a platform's odd answers reads back as it was.
TEST(RecorderTest, DeniedOpensOddPathsAndNotesBecomeLinesThatReadBack) {
    const fs::path path =
        fs::temp_directory_path() / ("recorder-" + std::to_string(::getpid()) + ".hidcap");
    auto receiver = std::make_shared<sim::VirtualHidPlatform>();
    receiver->AddDevice("my dev", 0x046d, 0xc52b);
    {
        // The recorder lives only in this block, so it is destroyed before the file is read and
        // removed below.
        std::string error;
        auto recorder = capture::WrapForRecording(receiver, path.string(), &error);
        ASSERT_TRUE(recorder) << error;
        // The device added above and the one the virtual platform already has, virtual:0.
        EXPECT_EQ(recorder->ListHidInterfaces().size(), 2u);
        receiver->SetOpenError(HidOpenError::PermissionDenied);
        // Starts as None, so the check below proves that the refused Open passed its reason
        // through the recorder.
        HidOpenError why = HidOpenError::None;
        EXPECT_FALSE(recorder->Open("my dev", HidAccess::ReadWrite, &why));
        EXPECT_EQ(why, HidOpenError::PermissionDenied);
        // A key with a capital and a space, and a text with a line break. Written raw, the break
        // would split the event into two lines; the file holds bad-key and a%0Ab instead.
        recorder->Note("Bad Key", "a\nb");
        EXPECT_TRUE(recorder->Good());
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    in.close(); // Windows removes no file that is open
    fs::remove(path);

    std::vector<std::string> lines;
    std::string line;
    // The header has no time in front, so it is taken off before the loop that cuts the first
    // field.
    std::getline(text, line);
    EXPECT_EQ(line, "velmor-hid-capture 1");
    // Times differ from run to run, so each line is compared from after its first space: "0.000123
    // note bad-key a%0Ab" becomes "note bad-key a%0Ab".
    while (std::getline(text, line))
        lines.push_back(line.substr(line.find(' ') + 1)); // without the time
    // The virtual platform lists its interfaces by path.
    EXPECT_EQ(lines, (std::vector<std::string>{"hid-list 046d:c52b:my%20dev 1209:320c:virtual:0",
                                               "open my%20dev rw denied", "note bad-key a%0Ab"}));
    capture::Capture cap;
    std::string error;
    // str() returns the whole text again, header included, although getline has already read
    // through the stream.
    EXPECT_TRUE(capture::ParseCapture(text.str(), &cap, &error)) << error;
}

} // namespace
