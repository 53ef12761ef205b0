// Report writes and reads through CHid over hidraw nodes played by a pty.
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "LinuxHidFixture.h"
#include "hid/linux/HidrawHandle.h"

namespace {

class ReportIoTest : public LinuxHidTest {
protected:
    CHid hid{platform};
};

TEST_F(ReportIoTest, ReportsGoOutWholeAndAnswersComeBackWithoutTheirId) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID, EchoReport);
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());

    const uint8_t first[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t second[2] = {0xA5, 0x5A};
    ASSERT_TRUE(hid.WriteHid(first, sizeof first));
    ASSERT_TRUE(hid.WriteHid(second, sizeof second));

    uint8_t buffer[64];
    ASSERT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);
    EXPECT_EQ(0, std::memcmp(buffer, first, sizeof first));
    EXPECT_EQ(buffer[6], 0);
    ASSERT_EQ(hid.ReadHid(buffer, 64), WAIT_OBJECT_0);
    EXPECT_EQ(0, std::memcmp(buffer, second, sizeof second));

    // Exactly 64 bytes each: any byte more or less would shift the second.
    const std::vector<HidReport> got = receiver.Received();
    ASSERT_EQ(got.size(), 2u);
    HidReport expected{};
    expected[0] = OUT_REPORT_ID;
    std::memcpy(&expected[1], first, sizeof first);
    EXPECT_EQ(got[0], expected);
    expected = {};
    expected[0] = OUT_REPORT_ID;
    std::memcpy(&expected[1], second, sizeof second);
    EXPECT_EQ(got[1], expected);
}

TEST_F(ReportIoTest, SilentDeviceTimesOutAndLeavesTheBuffer) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID); // reads nothing, answers nothing
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());
    hid.SetReadTimeout(100);

    uint8_t buffer[64];
    std::memset(buffer, 0xEE, sizeof buffer);
    const auto start = SteadyClock::now();
    EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_TIMEOUT);
    EXPECT_GE(MsSince(start), 95);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[63], 0xEE);
    EXPECT_FALSE(hid.IsDeviceGone());
}

TEST_F(ReportIoTest, UnplugDuringAReadWakesItAsGone) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
    ASSERT_TRUE(hid.DetectDevice());
    ASSERT_TRUE(hid.OpenDevicePath());
    constexpr uint32_t kTimeoutMs = 10000;
    hid.SetReadTimeout(kTimeoutMs);

    uint32_t result = 0;
    long long tookMs = 0;
    std::thread reader([&] {
        uint8_t buffer[64];
        const auto start = SteadyClock::now();
        result = hid.ReadHid(buffer, 64);
        tookMs = MsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiver.Unplug();
    reader.join();

    EXPECT_EQ(result, WAIT_FAILED);
    EXPECT_LT(tookMs, kTimeoutMs / 2);
    EXPECT_TRUE(hid.IsDeviceGone());

    // Later calls fail at once instead of waiting out the time-out again.
    uint8_t buffer[64];
    const auto start = SteadyClock::now();
    EXPECT_EQ(hid.ReadHid(buffer, 64), WAIT_FAILED);
    EXPECT_LT(MsSince(start), kTimeoutMs / 2);
    const uint8_t data[1] = {0x42};
    EXPECT_FALSE(hid.WriteHid(data, 1));
}

TEST_F(ReportIoTest, OpenTellsAMissingNodeApart) {
    MockHidDevice dangling =
        bed.AddHidDevice(BOOT_VID, BOOT_PID, bed.NewIndex(), "/nonexistent/hidraw", 0);
    for (const std::string& path : {dangling.node, std::string("/dev/hidraw99")}) {
        HidOpenError error = HidOpenError::None;
        EXPECT_EQ(platform->Open(path, HidAccess::ReadWrite, &error), nullptr) << path;
        EXPECT_EQ(error, HidOpenError::NotFound) << path;
    }
    bed.RemoveHidDevice(dangling);
}

// hidraw takes a report whole in one write(); a count short of the report
// means part of it went out, and the rest sent after it would reach the
// device as a report of its own.
TEST(HidrawWrite, OnlyOneCallThatTakesTheWholeReportIsOk) {
    struct Step {
        ssize_t result;
        int error;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        HidIoStatus status;
        std::size_t calls;
    } cases[] = {
        {"whole", {{64, 0}}, HidIoStatus::Ok, 1},
        {"short, the rest would be taken", {{40, 0}, {24, 0}}, HidIoStatus::Error, 1},
        {"one byte short", {{63, 0}, {1, 0}}, HidIoStatus::Error, 1},
        {"nothing taken", {{0, 0}, {64, 0}}, HidIoStatus::Error, 1},
        {"interrupted, then whole", {{-1, EINTR}, {64, 0}}, HidIoStatus::Ok, 2},
        {"not now, then whole", {{-1, EAGAIN}, {64, 0}}, HidIoStatus::Ok, 2},
        {"unplugged", {{-1, ENODEV}, {64, 0}}, HidIoStatus::Gone, 1},
        {"refused", {{-1, EINVAL}, {64, 0}}, HidIoStatus::Error, 1},
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0); // always writable: the "not now" poll returns at once
    uint8_t report[64] = {0x81, 0x05};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<Step> steps(c.steps.begin(), c.steps.end());
        std::size_t calls = 0;
        const HidIoStatus status = HidrawHandle::WriteReport(
            fds[1], report, sizeof report, [&](int, const void*, std::size_t n) -> ssize_t {
                ++calls;
                EXPECT_EQ(n, sizeof report); // never a piece of a report
                if (steps.empty())
                    return static_cast<ssize_t>(n);
                const Step s = steps.front();
                steps.pop_front();
                errno = s.error;
                return s.result;
            });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(calls, c.calls);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// The path of an earlier scan now names another device: nothing is opened
// for writing, and the device there gets nothing.
TEST_F(ReportIoTest, OpenRefusesAPathThatNowNamesAnotherDevice) {
    PtyDevice keyboard(bed, 0x046D, 0xC31C, EchoReport);
    hid.SetDevicePath(keyboard.Path());
    g_DeviceType = DEVICE_TYPE_BOOT; // what the earlier scan found at that path
    EXPECT_FALSE(hid.OpenDevicePath());
    EXPECT_EQ(hid.LastOpenFailure(), DeviceOpenFailure::NotTheDevice);
    const uint8_t data[2] = {1, 2};
    EXPECT_FALSE(hid.WriteHid(data, 2));
    EXPECT_EQ(keyboard.Received().size(), 0u);

    PtyDevice receiver(bed, BOOT_VID, BOOT_PID, EchoReport);
    hid.SetDevicePath(receiver.Path());
    ASSERT_TRUE(hid.OpenDevicePath());
    EXPECT_TRUE(hid.WriteHid(data, 2));
    EXPECT_TRUE(receiver.WaitForReceived(1, 2000));
}

// A child process that tries flock on the node the way another program of
// ours does: 0 when it got the lock, 1 when the lock is held, 2 otherwise.
int LockFromAnotherProcess(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            ::_exit(2);
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::_exit(0);
        ::_exit(errno == EWOULDBLOCK ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(ReportIoTest, AnOpenReceiverIsHeldAgainstOtherProgramsOnly) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID, EchoReport);
    ASSERT_TRUE(hid.DetectDevice());
    EXPECT_EQ(LockFromAnotherProcess(receiver.Path()), 0);

    ASSERT_TRUE(hid.OpenDevicePath());
    EXPECT_EQ(LockFromAnotherProcess(receiver.Path()), 1);
    // This process reopening it, or a second object of its own, is no other
    // program: the hold is shared, and lasts while any of them is open.
    ASSERT_TRUE(hid.OpenDevicePath());
    CHid second(platform);
    second.SetDevicePath(receiver.Path());
    ASSERT_TRUE(second.OpenDevicePath());
    hid.CloseDevice();
    EXPECT_EQ(LockFromAnotherProcess(receiver.Path()), 1);
    second.CloseDevice();
    EXPECT_EQ(LockFromAnotherProcess(receiver.Path()), 0);

    // Held by another program: refused before anything is written.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(release[1]);
        ::close(ready[0]);
        const int fd = ::open(receiver.Path().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1); // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    const std::size_t before = receiver.Received().size();
    EXPECT_FALSE(hid.OpenDevicePath());
    EXPECT_EQ(hid.LastOpenFailure(), DeviceOpenFailure::Busy);
    const uint8_t data[2] = {1, 2};
    EXPECT_FALSE(hid.WriteHid(data, 2));
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(receiver.Received().size(), before);
    ASSERT_TRUE(hid.OpenDevicePath()); // free again
}

} // namespace
