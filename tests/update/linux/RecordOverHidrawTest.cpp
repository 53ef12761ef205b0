// Recording over hidraw and replaying: the engine's session on /dev/hidraw0
// (the virtual receiver behind the pty) is recorded, then replayed through
// the engine without the device. The replay ends the same way and makes
// every write of the capture byte for byte, and the capture holds exactly
// the reports the device received.
//
// With VELMOR_CAPTURE_EXPORT=DIR set, each capture and its image are also
// copied into DIR (how the captures in tests/captures were made).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include "CaptureSession.h"
#include "PtyDevice.h"
#include "Testbed.h"
#include "engine/Session.h"
#include "hid/Hid.h"
#include "hid/capture/RecordingHidPlatform.h"
#include "hid/capture/ReplayHidPlatform.h"
#include "hid/linux/LinuxHidPlatform.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualReceiver.h"

namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* name;
    sim::ReceiverKnobs knobs;
    sim::ImageBuilder image;
    bool succeeds;
};

sim::ReceiverKnobs BusyErase() {
    sim::ReceiverKnobs k;
    k.eraseBusyTimes = 2;
    return k;
}
sim::ReceiverKnobs Fail18() {
    sim::ReceiverKnobs k;
    k.failAtChunk = 30;
    k.failCommand = sim::kCmdUpdateFail18;
    return k;
}
sim::ReceiverKnobs UnplugAt() {
    sim::ReceiverKnobs k;
    k.unplugAtMessage = 25;
    return k;
}

const Scenario kScenarios[] = {
    {"one-section", {}, sim::ImageBuilder::OneSection(2048), true},
    {"two-section-busy-erase", BusyErase(), sim::ImageBuilder::TwoSections(1024, 512), true},
    {"fail18-mid-transfer", Fail18(), sim::ImageBuilder::OneSection(2048), false},
    {"unplug-mid-transfer", UnplugAt(), sim::ImageBuilder::OneSection(2048), false},
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class RecordOverHidrawTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testbed::InMockEnvironment()) << "needs libumockdev-preload.so.0";
        SetEraseWaitForTesting(2);
        dir = fs::temp_directory_path() / ("record-hidraw-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        SetEraseWaitForTesting(1000);
    }
    Testbed bed; // before any udev object, and before asking whether it is active
    fs::path dir;
};

TEST_P(RecordOverHidrawTest, ReplayReproducesTheSession) {
    const Scenario& s = GetParam();
    const std::string image = (dir / (std::string(s.name) + ".dat")).string();
    const std::string path = (dir / (std::string(s.name) + ".hidcap")).string();
    ASSERT_TRUE(s.image.WriteTo(image));

    std::mutex rxLock;
    sim::VirtualReceiver rx(s.knobs);
    std::atomic<bool> pullPlug{false};
    PtyDevice device(bed, BOOT_VID, BOOT_PID, [&](const uint8_t* r, std::size_t n) {
        std::lock_guard<std::mutex> hold(rxLock);
        std::vector<HidReport> out;
        for (const sim::Report& a : rx.OnOutputReport(r, n))
            out.push_back(a);
        if (rx.Unplugged())
            pullPlug = true; // by the test's thread: this one belongs to the device
        return out;
    });
    // Made after the device is in, so that its arrival is not an event of
    // the session.
    std::string error;
    std::shared_ptr<HidPlatform> recorder =
        capture::WrapForRecording(std::make_shared<LinuxHidPlatform>(), path, &error);
    ASSERT_TRUE(recorder) << error;
    const SessionRun recorded = RunCliSession(recorder, image, [&] {
        if (pullPlug.exchange(false))
            device.Unplug();
        pollfd p{recorder->NotificationFd(), POLLIN, 0};
        if (::poll(&p, 1, 10) > 0)
            recorder->DispatchNotifications();
    });
    recorder.reset();
    ASSERT_TRUE(recorded.finished);
    EXPECT_EQ(recorded.succeeded, s.succeeds);

    capture::Capture cap;
    ASSERT_TRUE(capture::LoadCapture(path, &cap, &error)) << error;
    std::vector<std::string> written, received;
    for (const capture::Event& e : cap.events)
        if (e.kind == capture::EventKind::Write && e.status == HidIoStatus::Ok)
            written.push_back(capture::ToHex(e.bytes));
    if (s.knobs.unplugAtMessage == 0) {
        EXPECT_TRUE(device.WaitForReceived(written.size(), 10000));
    }
    for (const HidReport& r : device.Received())
        received.push_back(capture::ToHex(r.data(), r.size()));
    // Reports written while the plug was being pulled stay in the pty unread.
    if (s.knobs.unplugAtMessage != 0 && written.size() > received.size())
        written.resize(received.size());
    EXPECT_EQ(written, received);

    std::shared_ptr<capture::ReplayHidPlatform> replay =
        capture::MakeReplayPlatform(path, capture::ReplayTiming::Fast, &error);
    ASSERT_TRUE(replay) << error;
    const SessionRun replayed = RunCliSession(replay, image);
    EXPECT_TRUE(replayed.finished);
    EXPECT_EQ(replayed.prompts, recorded.prompts);
    EXPECT_EQ(replayed.succeeded, recorded.succeeded);
    EXPECT_TRUE(replay->Complete()) << replay->Summary();
    EXPECT_EQ(replay->WritesMatched(), replay->WritesInCapture());

    if (const char* out = std::getenv("VELMOR_CAPTURE_EXPORT")) {
        fs::copy_file(path, fs::path(out) / fs::path(path).filename(),
                      fs::copy_options::overwrite_existing);
        fs::copy_file(image, fs::path(out) / fs::path(image).filename(),
                      fs::copy_options::overwrite_existing);
    }
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordOverHidrawTest, ::testing::ValuesIn(kScenarios),
                         ScenarioName);

} // namespace
