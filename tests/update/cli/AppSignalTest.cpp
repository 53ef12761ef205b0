// update --demo ended by a signal leaves no demo file behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "ProcessRunner.h"

namespace {

// Runs the demo once for each signal, reads the image's path from its output while it is still
// running, and signals it at that point. After the exit, both the image and its folder must be
// gone.
TEST(AppSignals, DemoEndedBySignalRemovesItsImage) {
    for (const int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        std::string image;
        ProcessOptions o;
        o.timeoutMs = 30000;
        o.watch = [&](pid_t child, const std::string& out, const std::string&) {
            const std::size_t at = out.find("choose ");
            // Once the path is known the signal has been sent, so later calls do nothing.
            if (!image.empty() || at == std::string::npos)
                return;
            // The output may end in the middle of the path; only a line break shows that it is
            // whole.
            const std::size_t end = out.find('\n', at);
            if (end == std::string::npos)
                return;
            // 7 is the length of "choose ".
            image = out.substr(at + 7, end - at - 7);
            ::kill(child, signo);
        };
        const ProcessResult r = RunProcess({VELMOR_UPDATE_APP, "--demo"}, o);
        ASSERT_FALSE(r.timedOut) << r.Both();
        ASSERT_FALSE(image.empty()) << r.Both();
        // SIGTERM is 15 and gives 143; SIGINT is 2 and gives 130.
        EXPECT_EQ(r.exitCode, 128 + signo) << r.Both();
        EXPECT_FALSE(std::filesystem::exists(image)) << image;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(image).parent_path()));
    }
}

} // namespace
