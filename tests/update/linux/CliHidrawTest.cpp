// update-cli over hidraw: the program run as a user would, against the
// virtual receiver behind an emulated /dev/hidraw0 (umockdev).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ProcessRunner.h"
#include "PtyDevice.h"
#include "Testbed.h"
#include "hid/Hid.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualReceiver.h"

namespace {

// Does not end the test on a mismatch, so the tables below still run their remaining rows. The
// whole output is printed, since the needle alone would not show what the program said instead.
#define EXPECT_HAS(haystack, needle)                                                               \
    EXPECT_NE(std::string(haystack).find(needle), std::string::npos)                               \
        << "missing: " << (needle) << "\nin:\n"                                                    \
        << (haystack)

// Each test gets a directory of its own, named after the process and the test, with a small image
// in it. Cli runs the program there, which is why the tests can name the image plainly as one.dat.
// The receiver model and its lock belong to the fixture, so a test can change knobs or read
// counters while a device is plugged in.
class CliHidrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Testbed::InMockEnvironment()) << "needs libumockdev-preload in LD_PRELOAD";
        dir = std::filesystem::temp_directory_path() /
              ("update-cli-hidraw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // Open to all, because some runs drop to an unprivileged user who still has to reach the
        // image.
        std::filesystem::permissions(dir, std::filesystem::perms::all);
        image = (dir / "one.dat").string();
        // The tests rely on both numbers: 1000 is the byte count in the success message, and
        // version word 107 is what the program prints as V1.07.
        ASSERT_TRUE(sim::ImageBuilder::OneSection(1000, sim::VersionWord(107)).WriteTo(image));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Builds the answering function for a PtyDevice. It refers to the fixture's one receiver
    // model, so calling Receiver again resets the knobs of that same model instead of making a
    // second one. The lock keeps a report being answered apart from a test that reads the
    // counters.
    ReportResponder Receiver(sim::ReceiverKnobs knobs = {}) {
        rx.SetKnobs(knobs);
        return [this](const uint8_t* r, std::size_t n) {
            std::lock_guard<std::mutex> hold(rxLock);
            std::vector<HidReport> out;
            for (const sim::Report& a : rx.OnOutputReport(r, n))
                out.push_back(a);
            return out;
        };
    }

    // Puts the program's path in front of the arguments and overrides whatever working directory
    // the options carried.
    ProcessResult Cli(std::vector<std::string> args, ProcessOptions o = {}) {
        args.insert(args.begin(), VELMOR_UPDATE_CLI);
        o.workDir = dir.string();
        return RunProcess(args, o);
    }

    Testbed bed;
    std::filesystem::path dir;
    std::string image;
    std::mutex rxLock;
    sim::VirtualReceiver rx;
};

TEST_F(CliHidrawTest, NoReceiverIsExitThree) {
    struct Row {
        std::vector<std::string> args;
        const char* says;
    };
    // No device is plugged in yet. The second row waits 0.3 s in vain and must still end with 3,
    // like the rows that don't wait.
    const Row rows[] = {
        {{"flash", "--yes", "one.dat"}, "no receiver in update mode found"},
        {{"flash", "--yes", "--wait", "0.3", "one.dat"}, "Waiting for the receiver"},
        {{"version"}, "no receiver in update mode found"},
        {{"list"}, "no receiver seen"},
    };
    for (const Row& row : rows) {
        const ProcessResult r = Cli(row.args);
        EXPECT_EQ(r.exitCode, 3) << r.Both();
        EXPECT_HAS(r.Both(), row.says);
    }
    // A receiver already on the latest firmware is no receiver to update.
    PtyDevice latest(bed, BOOT_VID, LATEST_PID);
    // The exit code is the same as with nothing plugged in; only the message tells the two cases
    // apart.
    const ProcessResult r = Cli({"flash", "--yes", "one.dat"});
    EXPECT_EQ(r.exitCode, 3) << r.Both();
    EXPECT_HAS(r.Both(), "runs the latest firmware");
    EXPECT_HAS(Cli({"list"}).out, "latest firmware");
}

// Another known device on the first node: the scan stops at it, and no
// session is started on anything but the receiver in update mode.
TEST_F(CliHidrawTest, KnownNonReceiverListedFirstGetsNothing) {
    PtyDevice other(bed, 0x1235, 0xAB11);
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());
    // Guards the premise: the other device was created first and has to sort ahead of the
    // receiver, or the test would prove nothing.
    ASSERT_LT(other.Path(), device.Path());
    const ProcessResult r = Cli({"flash", "--yes", "one.dat"});
    EXPECT_EQ(r.exitCode, 3) << r.Both();
    EXPECT_HAS(r.Both(), "no receiver in update mode");
    EXPECT_EQ(r.Both().find("Update succeeded"), std::string::npos) << r.Both();
    const ProcessResult version = Cli({"version"});
    EXPECT_EQ(version.exitCode, 3) << version.Both();
    EXPECT_EQ(other.Received().size(), 0u);
    // The receiver was there to be found, yet the scan ended before it, so it too must have seen
    // no report from either command.
    EXPECT_EQ(device.Received().size(), 0u);
}

TEST_F(CliHidrawTest, RealReceiverCommands) {
    sim::ReceiverKnobs knobs;
    knobs.adoptImageVersion = true;
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver(knobs));
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    // The rows share one receiver and their order matters: V1.05 is read before the first flash,
    // and the row with --verify expects V1.07 from the image after it.
    const Row rows[] = {
        {{"version"}, 0, "Receiver firmware: V1.05\n"},
        {{"list"}, 0, "/dev/hidraw0  update mode  V1.05"},
        {{"flash", "--yes", "one.dat"}, 0, "Update succeeded: the receiver took all 1000 bytes"},
        {{"flash", "--yes", "--allow-reinstall", "--verify", "one.dat"},
         0,
         "Verified: the receiver reports V1.07"},
        {{"flash", "one.dat"}, 1, "not confirmed"},
    };
    for (const Row& row : rows) {
        ProcessOptions o;
        // Only the last row, which lacks --yes, has to ask, and this answer turns it into exit
        // code 1.
        o.input = "n\n";
        const ProcessResult r = Cli(row.args, o);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.Both();
        EXPECT_HAS(r.Both(), row.says);
        // The simulated receiver must not be mentioned, since these runs go through the hidraw
        // node.
        EXPECT_EQ(r.Both().find("virtual receiver"), std::string::npos) << r.Both();
    }
    knobs.failAtChunk = 3;
    // The plugged device answers from the same model, so the new knobs take effect without
    // plugging it in again.
    rx.SetKnobs(knobs);
    const ProcessResult r = Cli({"flash", "--yes", "one.dat"});
    EXPECT_EQ(r.exitCode, 1) << r.Both();
    EXPECT_HAS(r.Both(), "the receiver refused the update");
}

TEST_F(CliHidrawTest, WaitTakesTheReceiverPluggedInMeanwhile) {
    // Declared outside the callback so that the receiver stays plugged in for the whole transfer.
    std::unique_ptr<PtyDevice> device;
    ProcessOptions o;
    o.watch = [&](pid_t, const std::string& out, const std::string&) {
        // The callback may see the same output many times; the null check plugs in just one
        // device.
        if (!device && out.find("Waiting for the receiver") != std::string::npos)
            device = std::make_unique<PtyDevice>(bed, BOOT_VID, BOOT_PID, Receiver());
    };
    const ProcessResult r = Cli({"flash", "--wait", "30", "--yes", "one.dat"}, o);
    // Fails here if the program never said it was waiting, in which case no receiver was ever
    // plugged in.
    ASSERT_TRUE(device);
    EXPECT_EQ(r.exitCode, 0) << r.Both();
    EXPECT_HAS(r.Both(), "Update succeeded");
}

TEST_F(CliHidrawTest, ReceiverThatMayNotBeOpenedIsExitFour) {
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());
    // Mode 000 keeps out everyone but root, so the runs below also drop to nobody; as root they
    // would open the node regardless.
    ASSERT_EQ(::chmod(device.SlavePath().c_str(), 0), 0);
    bed.OpenToEveryone();
    for (const char* cmd : {"flash", "version"}) {
        std::vector<std::string> args = {cmd};
        // Only flash takes an image; version is run with its bare name.
        if (std::string(cmd) == "flash")
            args.insert(args.end(), {"--yes", "one.dat"});
        ProcessOptions o;
        o.dropToNobody = true;
        const ProcessResult r = Cli(args, o);
        EXPECT_EQ(r.exitCode, 4) << r.Both();
        EXPECT_HAS(r.Both(), "udev rule 70-velmor-receiver.rules");
        EXPECT_HAS(r.Both(), "plug it in again");
    }
    ProcessOptions o;
    o.dropToNobody = true;
    const ProcessResult list = Cli({"list"}, o);
    // Listing a receiver that can't be opened is a full answer, so it succeeds where flash and
    // version give 4.
    EXPECT_EQ(list.exitCode, 0) << list.Both();
    EXPECT_HAS(list.out, "/dev/hidraw0  present but not permitted");
    EXPECT_EQ(device.Received().size(), 0u); // nothing reached the receiver
}

// Another run of the program while a flash is writing: each finds the
// receiver busy, says so, and writes nothing to it (the receiver sees one
// version query and one update request: the flash's own). The others run
// while the receiver holds back its answer to a data chunk, so the flash is
// certainly in the middle of its transfer meanwhile.
TEST_F(CliHidrawTest, ASecondProgramDuringAFlashFindsTheReceiverBusy) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    const Row rows[] = {
        {{"version"}, 6, "the receiver is busy: another program is using it"},
        {{"flash", "--yes", "one.dat"}, 6, "nothing was sent to the receiver"},
        {{"list"}, 0, "/dev/hidraw0  busy"},
        {{"--json", "list"}, 0, "\"mode\": \"busy\""},
        {{"--json", "version"}, 6, "\"exit_code\": 6"},
    };
    bool ran = false;
    // Starts at 1 so that the 0 expected below can only come from the callback having stored it.
    uint64_t endsMeanwhile = 1;
    const ReportResponder receiver = Receiver();
    PtyDevice device(bed, BOOT_VID, BOOT_PID, [&](const uint8_t* r, std::size_t n) {
        // The model takes rxLock itself, so it has to answer before this callback locks; the mutex
        // is not recursive.
        std::vector<HidReport> answers = receiver(r, n);
        {
            std::lock_guard<std::mutex> hold(rxLock);
            // Passes every report straight through until the count of data chunks stands at 10.
            // Setting ran at once keeps a further report at that same count from starting the
            // programs again.
            if (ran || rx.Counters().dataChunks != 10)
                return answers;
            ran = true;
        }
        // The answer to the tenth chunk is held in answers until all five programs have ended,
        // which keeps the flash waiting in mid-transfer.
        for (const Row& row : rows) {
            const ProcessResult other = Cli(row.args);
            EXPECT_EQ(other.exitCode, row.exitCode) << other.Both();
            EXPECT_HAS(other.Both(), row.says);
        }
        std::lock_guard<std::mutex> hold(rxLock);
        // Taken before the chunk is answered: a count of 0 shows that none of the other programs
        // ended the flash's session.
        endsMeanwhile = rx.Counters().ends;
        return answers;
    });
    // The long stall timeout lets the flash sit through five program runs without giving up on the
    // receiver.
    const ProcessResult flash = Cli({"flash", "--yes", "--stall-timeout", "300", "one.dat"});
    ASSERT_TRUE(ran) << flash.Both();
    EXPECT_EQ(endsMeanwhile, 0u);
    EXPECT_EQ(flash.exitCode, 0) << flash.Both();
    EXPECT_HAS(flash.Both(), "Update succeeded");
    // The device is still plugged in and could call the model, so the final counters are read
    // under the lock.
    std::lock_guard<std::mutex> hold(rxLock);
    EXPECT_EQ(rx.Counters().versionQueries, 1u);
    EXPECT_EQ(rx.Counters().updateRequests, 1u);
    EXPECT_TRUE(rx.SessionCompleted());
    EXPECT_TRUE(rx.Violations().empty()) << rx.ViolationsText();
}

// The listing that completion runs asks no receiver anything; the plain
// one asks for the version.
TEST_F(CliHidrawTest, ListWithoutQuerySendsNothing) {
    PtyDevice device(bed, BOOT_VID, BOOT_PID, Receiver());
    const ProcessResult r = Cli({"list", "--no-query"});
    EXPECT_EQ(r.exitCode, 0) << r.Both();
    // The newline right after the mode is the point: with a version, as in the plain listing
    // below, more text would stand there.
    EXPECT_HAS(r.out, "/dev/hidraw0  update mode\n");
    EXPECT_EQ(device.Received().size(), 0u);
    const ProcessResult asked = Cli({"list"});
    EXPECT_HAS(asked.out, "/dev/hidraw0  update mode  V1.05");
    EXPECT_GT(device.Received().size(), 0u);
}

} // namespace
