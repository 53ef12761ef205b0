// SIGINT and SIGTERM on a running update-cli: the session stops through the
// engine, the workers end, the user is told the receiver's state.
#include <signal.h>

#include <cstdlib>

#include "CliFixture.h"

namespace {

class CliSignalsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Slow enough that a signal meets the transfer in the middle.
        Image("big.dat", sim::ImageBuilder::OneSection(256 * 1024, sim::VersionWord(107)));
    }

    // Sends signo once the output contains trigger; returns the run.
    ProcessResult SignalWhen(std::vector<std::string> args, const std::string& trigger, int signo,
                             bool keepInputOpen = false) {
        ProcessOptions o;
        o.keepInputOpen = keepInputOpen;
        bool sent = false;
        o.watch = [&](pid_t child, const std::string& out, const std::string&) {
            if (!sent && out.find(trigger) != std::string::npos) {
                sent = true;
                ::kill(child, signo);
            }
        };
        ProcessResult r = Cli(std::move(args), o);
        EXPECT_TRUE(sent) << "never saw " << trigger << " in\n" << r.Both();
        return r;
    }
};

TEST_F(CliSignalsTest, InterruptDuringTheTransferStopsAndSaysTheReceiverState) {
    struct Case {
        int signo;
        int exitCode;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
        SCOPED_TRACE(c.signo);
        const ProcessResult r =
            SignalWhen({"flash", "--virtual", "--yes", "--virtual-latency", "1000", "big.dat"},
                       "Progress: 10%", c.signo);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Both();
        EXPECT_HAS(r.err, "update interrupted");
        EXPECT_HAS(r.err, "not updated and stays in update mode; run the update again");
        EXPECT_EQ(r.out.find("Progress: 100%"), std::string::npos);
        EXPECT_EQ(r.Both().find("Update succeeded"), std::string::npos);
    }
}

// A user who has not answered yet: the question is given up, nothing is sent.
TEST_F(CliSignalsTest, TerminateWhileAskingSendsNothing) {
    const ProcessResult r =
        SignalWhen({"flash", "--virtual", "big.dat"}, "[y/N]", SIGTERM, /*keepInputOpen=*/true);
    ASSERT_FALSE(r.timedOut) << r.Both();
    EXPECT_EQ(r.exitCode, 143) << r.Both();
    EXPECT_HAS(r.err, "stopped. The receiver is not updated and stays in update mode");
    EXPECT_EQ(r.out.find("Progress"), std::string::npos);
}

// A second Ctrl-C does not wait for anything.
TEST_F(CliSignalsTest, SecondInterruptEndsAtOnce) {
    ProcessOptions o;
    int sent = 0;
    o.watch = [&](pid_t child, const std::string& out, const std::string&) {
        if (sent == 0 && out.find("Progress: 10%") != std::string::npos) {
            ::kill(child, SIGINT);
            ::kill(child, SIGINT);
            sent = 2;
        }
    };
    // Ending at once leaves the workers unjoined on purpose; under ThreadSanitizer
    // that would be reported as a thread leak and change the exit status.
    const char* const tsanBefore = std::getenv("TSAN_OPTIONS");
    const std::string tsanSaved = tsanBefore ? tsanBefore : "";
    ::setenv("TSAN_OPTIONS", (tsanSaved + ":report_thread_leaks=0").c_str(), 1);
    const ProcessResult r =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "1000", "big.dat"}, o);
    if (tsanBefore)
        ::setenv("TSAN_OPTIONS", tsanSaved.c_str(), 1);
    else
        ::unsetenv("TSAN_OPTIONS");
    ASSERT_EQ(sent, 2);
    EXPECT_EQ(r.exitCode, 130) << r.Both();
    // Either the stop was already done, or the second one cut it short.
    EXPECT_TRUE(r.err.find("stopped at once") != std::string::npos ||
                r.err.find("update interrupted") != std::string::npos)
        << r.err;
}

} // namespace
