// The replay platform on small hand-written captures: it answers in the
// recorded order, checks every write, and ends at the first difference.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "hid/capture/ReplayHidPlatform.h"

namespace {

using capture::ReplayHidPlatform;
using capture::ReplayTiming;
using Clock = std::chrono::steady_clock;

// Turns a few lines of capture text into a replay platform and drives it by hand, making the
// opens, writes and reads that a program would make. The helper puts the header in front of the
// body and parses the result; the platform then owns the parsed capture. Handles opened from one
// platform share its position in the recording, so a write on one handle can release an answer on
// another, and a wrong write ends the replay for both. Hotplug events go to a sink that collects
// them under a lock while the test waits.
std::unique_ptr<ReplayHidPlatform> Replay(const std::string& body,
                                          ReplayTiming timing = ReplayTiming::Fast) {
    capture::Capture cap;
    std::string error;
    EXPECT_TRUE(capture::ParseCapture("velmor-hid-capture 1\n" + body, &cap, &error)) << error;
    return std::make_unique<ReplayHidPlatform>(std::move(cap), timing);
}

// The error starts as Other, so finding None afterwards proves that a successful Open sets it.
std::unique_ptr<HidHandle> MustOpen(HidPlatform& p, const char* path, HidAccess access) {
    HidOpenError error = HidOpenError::Other;
    auto h = p.Open(path, access, &error);
    EXPECT_TRUE(h) << path;
    EXPECT_EQ(error, HidOpenError::None);
    return h;
}

// What one read gave: its status, and the buffer cut to the number of bytes reported.
struct Read {
    HidIoStatus status;
    std::vector<uint8_t> bytes;
};

// The count starts at 99, more than the default buffer of 64, so a Read that leaves it unset shows
// up as a wrong length. A time-out must set it as well, because the buffer is resized by it
// whatever the status.
Read DoRead(HidHandle& h, uint32_t timeoutMs = 2000, std::size_t n = 64) {
    std::vector<uint8_t> buf(n, 0xEE);
    std::size_t got = 99;
    const HidIoStatus status = h.Read(buf.data(), n, timeoutMs, &got);
    buf.resize(got);
    return {status, buf};
}

// Two writes on h1 and three reads on h2, the second of which timed out. The order across the
// handles matters: the answer 01bb comes only after the write of 8102ff.
const char* const kExchange = "0.000001 open dev w h1\n"
                              "0.000002 open dev r h2\n"
                              "0.000003 write h1 ok 8101\n"
                              "0.000004 read h2 64 200 ok 01aa\n"
                              "0.000005 read h2 64 10 timeout\n"
                              "0.000006 write h1 ok 8102ff\n"
                              "0.000007 read h2 64 10 ok 01bb\n";

TEST(ReplayTest, AWrongWriteEndsTheReplayWithItsNumberAndBothReports) {
    auto replay = Replay(kExchange);
    auto w = MustOpen(*replay, "dev", HidAccess::Write);
    auto r = MustOpen(*replay, "dev", HidAccess::Read);
    const uint8_t first[] = {0x81, 0x01};
    EXPECT_EQ(w->Write(first, 2), HidIoStatus::Ok);
    EXPECT_EQ(DoRead(*r).bytes, (std::vector<uint8_t>{0x01, 0xaa}));
    // The recorded time-out is an answer like the others and has its own turn, before the second
    // write.
    EXPECT_EQ(DoRead(*r).status, HidIoStatus::Timeout);

    // Equal to the recorded 8102ff except for the last byte. Bytes are counted from 0, so the
    // message says byte 2.
    const uint8_t wrong[] = {0x81, 0x02, 0xfe};
    EXPECT_EQ(w->Write(wrong, 3), HidIoStatus::Gone);
    EXPECT_EQ(replay->Error(), "write #2 differs from the capture (line 7, first difference at "
                               "byte 2)\n  capture: 8102ff\n  tool:    8102fe");
    EXPECT_FALSE(replay->Complete());
    // The wrong write is not counted as matched, while the total of 2 comes from the capture.
    EXPECT_EQ(replay->WritesMatched(), 1u);
    EXPECT_EQ(replay->WritesInCapture(), 2u);

    // The replayed device is gone from then on.
    EXPECT_EQ(DoRead(*r).status, HidIoStatus::Gone);
    // Even a report that matched earlier is refused now.
    EXPECT_EQ(w->Write(first, 2), HidIoStatus::Gone);
    HidOpenError error = HidOpenError::None;
    EXPECT_FALSE(replay->Open("dev", HidAccess::Write, &error));
    EXPECT_EQ(error, HidOpenError::NotFound);
    EXPECT_TRUE(replay->ListHidInterfaces().empty());
    EXPECT_EQ(replay->Summary().rfind("Replay failed: write #2 differs", 0), 0u);
}

TEST(ReplayTest, WritesOfAnotherLengthOrPastTheCaptureAreDifferences) {
    {
        auto replay = Replay(kExchange);
        auto w = MustOpen(*replay, "dev", HidAccess::Write);
        // The first two bytes agree with the recorded 8101, so there is no differing byte to name
        // and the message gives the lengths instead.
        const uint8_t longer[] = {0x81, 0x01, 0x00};
        EXPECT_EQ(w->Write(longer, 3), HidIoStatus::Gone);
        EXPECT_EQ(replay->Error(), "write #1 differs from the capture (line 4, lengths 2 and "
                                   "3)\n  capture: 8101\n  tool:    810100");
    }
    {
        auto replay = Replay("0.000001 open dev w h1\n0.000003 write h1 ok 81\n");
        auto w = MustOpen(*replay, "dev", HidAccess::Write);
        const uint8_t r[] = {0x81};
        EXPECT_EQ(w->Write(r, 1), HidIoStatus::Ok);
        // Complete holds as soon as the recorded write is made, yet one write more is still
        // reported as a difference.
        EXPECT_TRUE(replay->Complete());
        EXPECT_EQ(w->Write(r, 1), HidIoStatus::Gone);
        EXPECT_EQ(replay->Error(), "write #2 on h1 is not in the capture (it has no more "
                                   "reports on that handle)\n  tool:    81");
    }
}

TEST(ReplayTest, AReadIsAnsweredOnlyAfterTheWritesRecordedBeforeIt) {
    auto replay = Replay(kExchange);
    auto w = MustOpen(*replay, "dev", HidAccess::Write);
    auto r = MustOpen(*replay, "dev", HidAccess::Read);
    // Nothing has been asked yet: the device has nothing to say.
    EXPECT_EQ(DoRead(*r, 20).status, HidIoStatus::Timeout);

    // A reader waiting on another thread gets the answer once the write is made.
    auto waiting = std::async(std::launch::async, [&] { return DoRead(*r, 10000); });
    // The other thread may begin its read before or after this write; either order must give the
    // same answer.
    const uint8_t first[] = {0x81, 0x01};
    EXPECT_EQ(w->Write(first, 2), HidIoStatus::Ok);
    // The short read that timed out above used up nothing: the first recorded answer is still
    // there for this one.
    const Read answer = waiting.get();
    EXPECT_EQ(answer.status, HidIoStatus::Ok);
    EXPECT_EQ(answer.bytes, (std::vector<uint8_t>{0x01, 0xaa}));

    EXPECT_EQ(DoRead(*r).status, HidIoStatus::Timeout); // the recorded time-out
    const uint8_t second[] = {0x81, 0x02, 0xff};
    EXPECT_EQ(w->Write(second, 3), HidIoStatus::Ok);
    // The recorded report 01bb is cut to its first byte. The rest is not kept for a later read, as
    // the capture is complete right after.
    EXPECT_EQ(DoRead(*r, 2000, 1).bytes, std::vector<uint8_t>{0x01}); // at most n bytes
    EXPECT_TRUE(replay->Complete());
    EXPECT_EQ(replay->Summary(), "Replay complete: all 2 writes matched the capture.");
    // Past the capture the device is silent.
    EXPECT_EQ(DoRead(*r, 10).status, HidIoStatus::Timeout);
    // Reading past the end only times out; unlike a write past the end, it is no difference.
    EXPECT_EQ(replay->Error(), "");
}

TEST(ReplayTest, ListsOpensAndStatusesAreTheRecordedOnes) {
    // A list line without entries records that nothing was connected at that moment.
    auto replay = Replay("0.000001 usb-list 1209:5001\n"
                         "0.000002 hid-list 1209:320c:/dev/hidraw0 046d:c52b:/dev/hidraw1\n"
                         "0.000003 open /dev/hidraw1 rw denied\n"
                         "0.000004 open /dev/hidraw0 rw h1\n"
                         "0.000005 close h1\n"
                         "0.000006 usb-list\n"
                         "0.000007 hid-list\n"
                         "0.000008 open /dev/hidraw0 w h2\n"
                         "0.000009 write h2 gone 81\n");
    ASSERT_EQ(replay->ListUsbDevices().size(), 1u);
    const auto hid = replay->ListHidInterfaces();
    ASSERT_EQ(hid.size(), 2u);
    EXPECT_EQ(hid[1].path, "/dev/hidraw1");
    EXPECT_EQ(hid[1].vendorId, 0x046d);
    HidOpenError error = HidOpenError::None;
    EXPECT_FALSE(replay->Open("/dev/hidraw1", HidAccess::ReadWrite, &error));
    EXPECT_EQ(error, HidOpenError::PermissionDenied);
    // The returned handle is not kept, so it is destroyed at the end of this statement, where the
    // capture has "close h1".
    MustOpen(*replay, "/dev/hidraw0", HidAccess::ReadWrite);
    // Lists go on in order, then stay as they were last.
    EXPECT_TRUE(replay->ListUsbDevices().empty());
    EXPECT_TRUE(replay->ListHidInterfaces().empty());
    EXPECT_TRUE(replay->ListHidInterfaces().empty());
    auto w = MustOpen(*replay, "/dev/hidraw0", HidAccess::Write);
    const uint8_t r[] = {0x81};
    // Gone is the recorded status here, not a sign of a difference: the byte 81 matches, so the
    // replay still completes.
    EXPECT_EQ(w->Write(r, 1), HidIoStatus::Gone);
    EXPECT_TRUE(replay->Complete());

    // An open the capture does not have is a difference too.
    EXPECT_FALSE(replay->Open("/dev/hidraw0", HidAccess::Write, &error));
    EXPECT_EQ(replay->Error(),
              "the program opened /dev/hidraw0 (w) where the capture has no such open");
}

// Keeps arrivals as "+path" and removals as "-path" in one list, so a test can check their order
// too. The lock guards the list because events may come on another thread than the test's.
class EventLog : public HidEventSink {
public:
    void OnHidArrival(const std::string& path) override { Add("+" + path); }
    void OnHidRemoval(const std::string& path) override { Add("-" + path); }
    // Returns true once at least n events have come, counting those from before the call, and
    // false when the time runs out first. A false result can therefore be used to show that an
    // event is being held back.
    bool WaitFor(std::size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms),
                                [&] { return events.size() >= n; });
    }
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> hold(lock);
        return events;
    }

private:
    void Add(std::string e) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back(std::move(e));
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
};

TEST(ReplayTest, HotplugReachesTheSinkOnceTheReportsBeforeItAreExchanged) {
    auto replay = Replay("0.000001 arrival /dev/hidraw0\n"
                         "0.000002 open /dev/hidraw0 w h1\n"
                         "0.000003 write h1 ok 81\n"
                         "0.000004 removal /dev/hidraw0\n");
    EventLog log;
    replay->RegisterNotification(&log);
    // Nothing is recorded before the arrival, so it comes without any open or write.
    ASSERT_TRUE(log.WaitFor(1));
    auto w = MustOpen(*replay, "/dev/hidraw0", HidAccess::Write);
    // The removal waits for the write recorded before it.
    EXPECT_FALSE(log.WaitFor(2, 50));
    EXPECT_EQ(log.Events(), std::vector<std::string>{"+/dev/hidraw0"});
    const uint8_t r[] = {0x81};
    EXPECT_EQ(w->Write(r, 1), HidIoStatus::Ok);
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"+/dev/hidraw0", "-/dev/hidraw0"}));
    // The log is declared after the platform and so destroyed before it; unregistering here keeps
    // the platform from calling a sink that no longer exists.
    replay->RegisterNotification(nullptr);
}

TEST(ReplayTest, RealTimingAnswersNoEarlierThanRecorded) {
    // Taken before the platform exists, so the measured time cannot be shorter than the replay's
    // own.
    const Clock::time_point start = Clock::now();
    auto replay =
        Replay("0.000001 open dev r h1\n0.300000 read h1 64 2000 ok 01\n", ReplayTiming::Real);
    auto r = MustOpen(*replay, "dev", HidAccess::Read);
    // DoRead's default limit of 2000 ms leaves ample room for the recorded 0.3 seconds.
    EXPECT_EQ(DoRead(*r).status, HidIoStatus::Ok);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
}

TEST(ReplayTest, TimingNames) {
    // Starts as the other value, so each accepted name must really change it: first to Fast, then
    // back to Real.
    ReplayTiming t = ReplayTiming::Real;
    EXPECT_TRUE(capture::ParseReplayTiming("fast", &t));
    EXPECT_EQ(t, ReplayTiming::Fast);
    EXPECT_TRUE(capture::ParseReplayTiming("real", &t));
    EXPECT_EQ(t, ReplayTiming::Real);
    EXPECT_FALSE(capture::ParseReplayTiming("slow", &t));
}

} // namespace
