// The whole conversation through the real Linux platform: the engine's
// threads on /dev/hidrawN, the virtual receiver behind the pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "PtyDevice.h"
#include "ScriptedWindow.h"
#include "Testbed.h"
#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "engine/Session.h"
#include "hid/linux/LinuxHidPlatform.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualReceiver.h"

namespace {

class WholeUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { SetEraseWaitForTesting(2); }
    void TearDown() override { SetEraseWaitForTesting(1000); }

    ReportResponder Receiver() {
        return [this](const uint8_t* r, std::size_t n) {
            std::lock_guard<std::mutex> hold(rxLock);
            std::vector<HidReport> out;
            for (const sim::Report& a : rx.OnOutputReport(r, n))
                out.push_back(a);
            return out;
        };
    }

    Testbed bed; // before the platform: a udev object made earlier sees nothing
    std::shared_ptr<LinuxHidPlatform> platform = std::make_shared<LinuxHidPlatform>();
    std::mutex rxLock;
    sim::VirtualReceiver rx;
};

TEST_F(WholeUpdateTest, VersionQueryAndTwoSectionUpdate) {
    sim::ReceiverKnobs knobs;
    knobs.version = 0x00010064;
    knobs.eraseBusyTimes = 1;
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    rx.SetKnobs(knobs);
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());

    const auto image = sim::ImageBuilder::TwoSections(1024, 500);
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("whole-update-" + std::to_string(getpid()) + ".dat");
    ASSERT_TRUE(image.WriteTo(file.string()));

    ScriptedWindow window(platform);
    window.InitialScan();
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }));
    EXPECT_EQ(window.VersionLabel(), L"V1.00  Beta1");

    window.ChooseFile(Utf8ToWide(file.string()));
    window.AnswerPrompt(PromptAnswer::Ok);
    ASSERT_TRUE(window.OnBtnUpdate());
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }, 30000));
    window.StopWorkers();
    std::filesystem::remove(file);

    ASSERT_FALSE(window.Prompts().empty());
    EXPECT_EQ(window.Prompts().back().text, L"Firmware upgraded successful!");
    // The end report left the program before the thread ended; the device's
    // thread hands it to the receiver on its own time.
    EXPECT_TRUE(window.WaitFor([&] {
        std::lock_guard<std::mutex> hold(rxLock);
        return rx.SessionCompleted();
    }));
    std::lock_guard<std::mutex> hold(rxLock);
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
    EXPECT_TRUE(rx.SessionCompleted());
}

// What the descriptors of this process point at, pipes and the like by
// kind only. Sockets are left out: the preload pairs every open of a device
// node with a socket of its own, and keeps it when the open fails because
// the node has just gone, which the storm makes happen; a handle the
// program leaks shows as its device's pty slave.
std::multiset<std::string> OpenDescriptors() {
    std::multiset<std::string> targets;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        // Closed meanwhile (the listing's own descriptor, for one).
        if (linkError || target.rfind("socket:", 0) == 0)
            continue;
        const std::size_t bracket = target.find(":[");
        if (bracket != std::string::npos)
            target.resize(bracket);
        targets.insert(target);
    }
    return targets;
}

// Descriptors on the devices' pty slaves: the program's own device handles.
std::size_t DeviceHandles() {
    std::size_t n = 0;
    for (const std::string& target : OpenDescriptors())
        n += target.rfind("/dev/pts/", 0) == 0;
    return n;
}

bool IsBootWrite(const uint8_t* r, std::size_t n) {
    return n >= 11 && r[3] == 0x17 && r[9] == 0x00 && r[10] == 0x03;
}

// Keeps every core busy while it lives (at most two minutes), as the rest of
// a loaded system would.
class BusyCores {
public:
    BusyCores() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this, until] {
                while (!m_stop.load(std::memory_order_relaxed) &&
                       std::chrono::steady_clock::now() < until) {
                }
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Another maker's HID device listed before the receiver (a lower hidraw
// number) and a known device of another type plugged and unplugged 100
// times during a two-section transfer, between the two, in bursts, with
// every core busy: the owner's thread rescans once per burst, not once per
// change, and starts at most one version query per burst. The image arrives
// whole, the window ends showing the receiver, the foreign device got no
// report, no descriptor is left behind.
TEST_F(WholeUpdateTest, HotplugStormDuringATransfer) {
    constexpr int kCycles = 100;
    // The testbed's event socket holds ten messages and a plug is four of
    // them: a burst here is one plug and one unplug.
    constexpr int kCyclesPerBurst = 1;
    sim::ReceiverKnobs knobs;
    knobs.endAnswer = sim::EndAnswer::FlashReply;
    rx.SetKnobs(knobs);
    const auto image = sim::ImageBuilder::TwoSections(64 * 1024, 32 * 1024);
    const uint32_t bootWritesTotal = 32 * 1024 / 32;

    // The receiver takes about a USB frame per chunk, and holds its answer
    // to the last one until the storm is over, so that all of it falls
    // inside the transfer however the threads are scheduled.
    std::mutex stormLock;
    std::condition_variable stormChanged;
    bool stormDone = false;
    uint32_t bootWrites = 0;
    ReportResponder receiver = [&](const uint8_t* r, std::size_t n) {
        if (IsBootWrite(r, n) || (n >= 7 && r[3] == 0x16 && r[6] == 0x00))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (IsBootWrite(r, n) && ++bootWrites == bootWritesTotal) {
            std::unique_lock<std::mutex> hold(stormLock);
            stormChanged.wait(hold, [&] { return stormDone; });
        }
        return Receiver()(r, n);
    };
    PtyDevice other(bed, 0x046D, 0xC52B);
    std::atomic<int> thirdReports{0};
    PtyDevice third(bed, 0x1235, 0xAB11, [&](const uint8_t*, std::size_t) {
        ++thirdReports;
        return std::vector<HidReport>{};
    });
    third.Unplug();
    PtyDevice device(bed, BOOT_VID, BOOT_PID, receiver);

    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("hotplug-storm-" + std::to_string(getpid()) + ".dat");
    ASSERT_TRUE(image.WriteTo(file.string()));
    {
        ScriptedWindow window(platform);
        const int fd = platform->NotificationFd();
        ASSERT_GE(fd, 0);
        int dispatches = 0;
        auto dispatch = [&](int waitMs) {
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
                platform->DispatchNotifications();
                ++dispatches;
                waitMs = 0;
            }
        };
        window.InitialScan();
        ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }));
        // With the window's own pair of handles open, as at the end.
        const auto descriptorsBefore = OpenDescriptors();
        window.ChooseFile(Utf8ToWide(file.string()));
        window.AnswerPrompt(PromptAnswer::Ok);
        ASSERT_TRUE(window.OnBtnUpdate());
        ASSERT_TRUE(window.WaitFor([&] {
            std::lock_guard<std::mutex> hold(rxLock);
            return rx.Counters().dataChunks > 0;
        }));

        int duringTransfer = 0;
        int scans = 0;
        int versionQueries = 0;
        {
            BusyCores busy;
            trace::Capture capture;
            dispatches = 0;
            for (int i = 0; i < kCycles; ++i) {
                third.Plug();
                third.Unplug();
                if ((i + 1) % kCyclesPerBurst == 0)
                    dispatch(100);
                std::lock_guard<std::mutex> hold(rxLock);
                duringTransfer += rx.Counters().ends == 0;
            }
            scans = capture.CountMessage("My Device detected.\n") +
                    capture.CountMessage("My Device not detected.\n");
            versionQueries = capture.CountMessage("Get_Version\n");
        }
        {
            std::lock_guard<std::mutex> hold(stormLock);
            stormDone = true;
        }
        stormChanged.notify_all();
        EXPECT_EQ(duringTransfer, kCycles);
        // Each dispatch took what waited then: one scan and at most one query
        // for each, however many changes it held.
        EXPECT_GE(scans, 1);
        EXPECT_LE(scans, dispatches);
        EXPECT_LE(versionQueries, dispatches);
        EXPECT_LT(dispatches, 2 * kCycles) << "no dispatch took more than one change";

        ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }, 60000));
        dispatch(0);
        ASSERT_FALSE(window.Prompts().empty());
        EXPECT_EQ(window.Prompts().back().text, L"Firmware upgraded successful!");
        EXPECT_EQ(window.FileDialogs().size(), 1u);
        EXPECT_TRUE(window.UpdateButtonCalls().back());
        EXPECT_TRUE(window.DeviceStates().back());
        EXPECT_EQ(g_DeviceType.load(), DEVICE_TYPE_BOOT);
        EXPECT_TRUE(window.WaitFor([&] {
            std::lock_guard<std::mutex> hold(rxLock);
            return rx.SessionCompleted();
        }));
        window.StopWorkers();
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
    EXPECT_EQ(DeviceHandles(), 0u);
    EXPECT_EQ(thirdReports.load(), 0);
    EXPECT_TRUE(third.Received().empty());
    std::filesystem::remove(file);

    std::lock_guard<std::mutex> hold(rxLock);
    EXPECT_EQ(sim::ToString(sim::CompareFlashWithImage(rx.Flash(), image.Build())), "");
    EXPECT_EQ(rx.ViolationsText(), "");
}

// Whether another program could take the receiver now: a child process
// tries flock on the node as our programs do.
bool FreeForAnotherProgram(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The window holds the receiver while it works with it (the version query,
// the update) and lets go when the work is done: a window left open does not
// keep another program from the receiver.
TEST_F(WholeUpdateTest, TheWindowHoldsTheReceiverOnlyWhileItWorks) {
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = std::chrono::milliseconds(2);
    rx.SetKnobs(knobs);
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("whole-update-hold-" + std::to_string(getpid()) + ".dat");
    ASSERT_TRUE(sim::ImageBuilder::OneSection(8192, sim::VersionWord(107)).WriteTo(file.string()));

    ScriptedWindow window(platform);
    window.InitialScan();
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }));
    EXPECT_EQ(window.VersionLabel(), L"V1.05");
    EXPECT_TRUE(FreeForAnotherProgram(device.Path()));

    bool heldDuring = false;
    window.ChooseFile(Utf8ToWide(file.string()));
    window.AnswerPrompt(PromptAnswer::Ok);
    ASSERT_TRUE(window.OnBtnUpdate());
    ASSERT_TRUE(window.WaitFor([&] { return window.Progress() > 0; }, 30000));
    heldDuring = !FreeForAnotherProgram(device.Path());
    ASSERT_TRUE(window.WaitFor([&] { return window.WorkersFinished(); }, 30000));
    window.StopWorkers();
    std::filesystem::remove(file);
    EXPECT_TRUE(heldDuring);
    EXPECT_EQ(window.Prompts().back().text, L"Firmware upgraded successful!");
    EXPECT_TRUE(FreeForAnotherProgram(device.Path()));
}

} // namespace
