/*
 * Catches stop and resize signals for ordinary code to pick up, and offers waits on descriptors
 * that a signal or a cancel check can end. The stop handler stores the exit status in g_pending
 * and writes a byte to g_pipe; WaitReadable can sleep on the pipe's read end, PendingStopStatus
 * gives the status, and AcknowledgeStopSignal empties the pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "cli/CliArgs.h"
#include "cli/CliSystem.h"

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signals{0}; // lock-free: safe in a handler
std::atomic<int> g_pending{0};
std::atomic<bool> g_resized{false};
std::string g_stopNow; // written by a handler: made before any is installed

void OnResize(int) {
    g_resized = true;
}

void OnStopSignal(int signo) {
    const int saved = errno;
    const int status = signo == SIGINT ? EXIT_CLI_SIGINT : EXIT_CLI_SIGTERM;
    // The count covers both signals: SIGTERM followed by SIGINT also ends here, while a second
    // SIGTERM does not.
    if (g_signals.fetch_add(1) > 0 && signo == SIGINT) {
        (void)!write(STDERR_FILENO, g_stopNow.data(), g_stopNow.size());
        _exit(EXIT_CLI_SIGINT);
    }
    int none = 0;
    // Only the first signal's status is kept: SIGINT then SIGTERM leaves 130.
    g_pending.compare_exchange_strong(none, status);
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void InstallStopSignals() {
    // Built once, so SetProgramName must run before this for its name to appear.
    if (g_stopNow.empty())
        g_stopNow = "\n" + ProgramName() +
                    ": stopped at once; the receiver's state is unknown: run the update again.\n";
    if (g_pipe[0] < 0) {
        // Non-blocking at both ends: the handler must not hang on a full pipe, and the loop in
        // AcknowledgeStopSignal ends when read finds it empty.
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            g_pipe[0] = g_pipe[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A reader of our output that goes away (update-cli ... | head) must not
    // end an update halfway: the lines are lost, the update goes on.
    signal(SIGPIPE, SIG_IGN);
}

int StopSignalFd() {
    return g_pipe[0];
}

int PendingStopStatus() {
    return g_pending.load();
}

// Clears only the wake-up; PendingStopStatus still gives the status afterwards.
void AcknowledgeStopSignal() {
    if (g_pipe[0] < 0)
        return;
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool IsTerminal(FILE* stream) {
    return stream != nullptr && isatty(fileno(stream)) == 1;
}

int TerminalColumns(FILE* stream) {
    winsize ws{};
    if (stream == nullptr || ioctl(fileno(stream), TIOCGWINSZ, &ws) != 0)
        return 0;
    return ws.ws_col;
}

void WatchTerminalSize() {
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

bool TakeTerminalResize() {
    return g_resized.exchange(false);
}

bool WaitReadable(int fd1, int fd2, int timeoutMs) {
    pollfd p[2];
    nfds_t n = 0;
    for (int fd : {fd1, fd2}) {
        if (fd >= 0)
            p[n++] = pollfd{fd, POLLIN, 0};
    }
    for (;;) {
        const int r = poll(p, n, timeoutMs);
        // SA_RESTART does not restart poll, so a resize also ends the wait here.
        if (r < 0 && errno == EINTR)
            return true; // a signal: let the caller look
        return r > 0;
    }
}

bool ReadAnswerLine(int fd, std::string* line, const std::function<bool()>& cancelled) {
    line->clear();
    for (;;) {
        if (cancelled())
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r < 0 && errno != EINTR)
            return false;
        if (r <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Input that ends without a newline still counts when it holds text: "yes" and then end of
        // input gives true.
        if (got <= 0)
            return !line->empty();
        if (c == '\n')
            return true;
        // Characters past 256 are read and dropped, so the rest of a long line does not become the
        // next answer.
        if (line->size() < 256)
            *line += c;
    }
}
