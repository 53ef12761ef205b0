#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "cli/CliArgs.h"
#include "cli/CliSystem.h"
#include "common/PublicFunc.h"

namespace {

HANDLE g_stopEvent = nullptr;   // manual reset: set once a stop is asked for
std::atomic<int> g_requests{0}; // lock-free: the handler runs on a thread of its own
std::atomic<int> g_pending{0};
std::string g_stopNow; // made before the handler is installed

BOOL WINAPI OnConsoleControl(DWORD type) {
    const bool interrupt = type == CTRL_C_EVENT;
    if (g_requests.fetch_add(1) > 0 && interrupt) {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), g_stopNow.data(),
                    static_cast<DWORD>(g_stopNow.size()), &written, nullptr);
        ::ExitProcess(EXIT_CLI_SIGINT);
    }
    int none = 0;
    g_pending.compare_exchange_strong(none, interrupt ? EXIT_CLI_SIGINT : EXIT_CLI_SIGTERM);
    ::SetEvent(g_stopEvent);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns (at the latest a few seconds
        // later): hold it here so that the main loop can stop the session and leave first.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

// Console input cannot be waited on for a whole line, nor a pipe at all: one
// thread per descriptor reads lines, and an answer is taken from it with a
// wait that can be given up. The thread stays blocked in its read until the
// process ends; nothing else reads that input.
struct LineSource {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> lines;
    bool ended = false;
};

void ReadLines(HANDLE in, LineSource* source) {
    std::string line;
    char buffer[256];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        std::lock_guard<std::mutex> hold(source->lock);
        for (DWORD i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                source->lines.push_back(line);
                line.clear();
            } else if (c != '\r' && line.size() < 256) {
                line += c;
            }
        }
        source->ready.notify_all();
    }
    std::lock_guard<std::mutex> hold(source->lock);
    if (!line.empty())
        source->lines.push_back(line);
    source->ended = true;
    source->ready.notify_all();
}

LineSource* LinesOf(int fd) {
    static std::mutex lock;
    static std::map<int, LineSource*> sources; // kept to the end: their threads use them
    std::lock_guard<std::mutex> hold(lock);
    LineSource*& source = sources[fd];
    if (source == nullptr) {
        source = new LineSource;
        const HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        if (in == INVALID_HANDLE_VALUE)
            source->ended = true;
        else
            std::thread(ReadLines, in, source).detach();
    }
    return source;
}

} // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // What update-cli prints is UTF-8 too.
    ::SetConsoleOutputCP(CP_UTF8);
    // argv is in the ANSI code page, which cannot hold every file name.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(WideToUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

void InstallStopSignals() {
    if (g_stopNow.empty())
        g_stopNow = "\r\n" + ProgramName() +
                    ": stopped at once; the receiver's state is unknown: run the update again.\r\n";
    if (g_stopEvent == nullptr)
        g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int StopSignalFd() {
    return -1; // the stop event is waited on by WaitReadable itself
}

int PendingStopStatus() {
    return g_pending.load();
}

void AcknowledgeStopSignal() {
    if (g_stopEvent != nullptr)
        ::ResetEvent(g_stopEvent);
}

bool IsTerminal(FILE* stream) {
    if (stream == nullptr)
        return false;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

int TerminalColumns(FILE* stream) {
    if (stream == nullptr)
        return 0;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (h == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(h, &info))
        return 0;
    return info.dwSize.X;
}

void WatchTerminalSize() {}

bool TakeTerminalResize() {
    return false;
}

bool WaitReadable(int, int, int timeoutMs) {
    // Device notifications arrive as window messages on this thread: dispatch them here.
    const DWORD count = g_stopEvent != nullptr ? 1 : 0;
    const DWORD r = ::MsgWaitForMultipleObjectsEx(
        count, &g_stopEvent, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs), QS_ALLINPUT,
        MWMO_INPUTAVAILABLE);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return r != WAIT_TIMEOUT && r != WAIT_FAILED;
}

bool ReadAnswerLine(int fd, std::string* line, const std::function<bool()>& cancelled) {
    line->clear();
    LineSource* source = LinesOf(fd);
    std::unique_lock<std::mutex> hold(source->lock);
    for (;;) {
        if (cancelled())
            return false;
        if (!source->lines.empty()) {
            *line = source->lines.front();
            source->lines.pop_front();
            return true;
        }
        if (source->ended)
            return false;
        source->ready.wait_for(hold, std::chrono::milliseconds(100));
    }
}
