/*
 * Checks the text that the trace macros produce and that tracing leaves its surroundings alone.
 * Most tests put a Capture in scope, trace, and then compare the collected text; the error code
 * test installs its own sink instead and puts the previous one back. The cases cover the line
 * prefix, narrow and wide formats, long messages, byte dumps and lines from several threads at
 * once.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <thread>
#include <vector>

#include "common/Trace.h"

#if defined(_WIN32)
#include <windows.h>
#endif

TEST(Trace, LineCarriesFileLineAndCategory) {
    trace::Capture capture;
    // The + 1 stands for the very next line, so nothing may be put between this one and the TRACE.
    const int line = __LINE__ + 1;
    TRACE("write_len=%d\n", 64);
    EXPECT_EQ(capture.Text(),
              "TraceTest.cpp(" + std::to_string(line) + ") : atlTraceGeneral - write_len=64\n");
}

TEST(Trace, WideAndNarrowFormatsAndFixedText) {
    trace::Capture capture;
    TRACE(L"verification id OK\n");
    TRACE(L"version=%ls\n", L"V1.05");
    TRACE("%s", "AT header err\n");
    TRACE(L"%Ts", L"日本語\n");
    TRACE("plain %% text\n");
    EXPECT_TRUE(capture.HasMessage("verification id OK\n"));
    EXPECT_TRUE(capture.HasMessage("version=V1.05\n"));
    EXPECT_TRUE(capture.HasMessage("AT header err\n"));
    EXPECT_TRUE(capture.HasMessage("日本語\n"));
    EXPECT_TRUE(capture.HasMessage("plain % text\n"));
}

TEST(Trace, MessageWithoutNewlineRunsOn) {
    trace::Capture capture;
    TRACE("total len err");
    TRACE("next\n");
    // The second trace brings its own prefix even though the first left its line open.
    EXPECT_TRUE(std::regex_match(capture.Text(),
                                 std::regex(R"(\S+\(\d+\) : atlTraceGeneral - total len err)"
                                            R"(\S+\(\d+\) : atlTraceGeneral - next\n)")));
}

// A trace between a failed call and the reading of its error code leaves the
// code as it was, even when writing the line itself fails.
TEST(Trace, KeepsTheLastErrorCodes) {
    // This sink spoils the error codes on purpose, so the checks below pass only if each trace
    // restores them after the sink has run.
    const trace::Sink previous = trace::SetSink([](const std::string&) {
        errno = EIO;
#if defined(_WIN32)
        SetLastError(ERROR_GEN_FAILURE);
#endif
    });
    errno = ENODEV;
#if defined(_WIN32)
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
#endif
    TRACE("recv() failed with error code 0x%x\n", 258u);
    TRACE(L"wide %d\n", 1);
    TRACE_BYTES("\x81\x05", 2);
    trace::SetSink(previous);
    EXPECT_EQ(errno, ENODEV);
#if defined(_WIN32)
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    // A refused write is traced with the platform's own code.
    EXPECT_EQ(trace::LastErrorCode(), static_cast<long>(ERROR_DEVICE_NOT_CONNECTED));
#else
    EXPECT_EQ(trace::LastErrorCode(), static_cast<long>(ENODEV));
#endif
}

TEST(Trace, LongMessagesAreNotCut) {
    trace::Capture capture;
    std::string big(5000, 'x');
    TRACE("%s\n", big.c_str());
    TRACE(L"%ls\n", std::wstring(5000, L'y').c_str());
    EXPECT_TRUE(capture.HasMessage(big + "\n"));
    // The wide message is captured as narrow text, one byte for each y.
    EXPECT_TRUE(capture.HasMessage(std::string(5000, 'y') + "\n"));
}

TEST(Trace, BytesAsHex) {
    trace::Capture capture;
    const unsigned char report[] = {0x81, 0x05, 0x00, 0x1A};
    TRACE_BYTES(report, sizeof report);
    EXPECT_TRUE(capture.HasMessage("81 05 00 1A\n"));
}

TEST(Trace, LinesFromThreadsNeverMix) {
    trace::Capture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                TRACE("thread %d line %d of a longer message to give it room to tear\n", t, i);
        });
    }
    for (std::thread& th : threads)
        th.join();
    const std::string text = capture.Text();
    std::regex line(
        R"(TraceTest\.cpp\(\d+\) : atlTraceGeneral - thread \d line \d+ of a longer message to give it room to tear)");
    std::size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // This has to stop the test: npos + 1 wraps to 0, and the loop would start over without
        // end.
        ASSERT_NE(end, std::string::npos);
        // The newline is left out of the piece, and the whole piece must match, so two lines mixed
        // into one fail here.
        ASSERT_TRUE(std::regex_match(text.substr(start, end - start), line))
            << text.substr(start, end - start);
        start = end + 1;
        ++lines;
    }
    // 4 threads with 200 traces each give 800 lines, so a lost line fails even when the rest are
    // whole.
    EXPECT_EQ(lines, 800);
}
