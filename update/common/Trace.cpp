/*
 * Builds each trace text in full and delivers it in one piece, to the installed sink or, without
 * one, to standard error. The writers format their message without a lock, then join it to the
 * prefix and pass it to Emit, which takes the lock shared with SetSink. Capture swaps in a sink of
 * its own and puts the previous one back when it ends, so overlapping captures must end in the
 * reverse order of their creation.
 */
#include "common/Trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "common/PublicFunc.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace trace {
namespace {

// Guards the sink and serialises the writes.
std::mutex& Lock() {
    // Built on first use, so code that traces during static initialisation finds a working lock.
    static std::mutex lock;
    return lock;
}

// The caller must hold Lock() for as long as it uses the reference.
Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

const char* BaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            base = p + 1;
    }
    return base;
}

// Every line of this program uses the general category at level 0.
std::string Prefix(const char* file, int line) {
    char head[512];
    std::snprintf(head, sizeof head, "%s(%d) : atlTraceGeneral - ", BaseName(file), line);
    return head;
}

// Tracing never disturbs error reporting: the C library's errno and the
// thread's last-error value on Windows are as they were after each trace.
class ErrorKeeper {
public:
    ErrorKeeper() : m_errno(errno) {
#if defined(_WIN32)
        m_lastError = GetLastError();
#endif
    }
    ~ErrorKeeper() {
#if defined(_WIN32)
        SetLastError(m_lastError);
#endif
        errno = m_errno;
    }
    ErrorKeeper(const ErrorKeeper&) = delete;
    ErrorKeeper& operator=(const ErrorKeeper&) = delete;

private:
    int m_errno;
#if defined(_WIN32)
    DWORD m_lastError;
#endif
};

// The sink runs with the lock held and the mutex is not recursive, so a sink must not call SetSink
// either.
void Emit(const std::string& text) {
    std::lock_guard<std::mutex> hold(Lock());
    if (CurrentSink()) {
        CurrentSink()(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

std::string FormatNarrow(const char* fmt, va_list args) {
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
    // the second pass. n leaves out the terminator: 1023 characters fit in small, 1024 need a
    // buffer of 1025.
    va_list copy;
    va_copy(copy, args);
    char small[1024];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0)
        return fmt;
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string FormatWide(const wchar_t* fmt, va_list args) {
    // vswprintf does not say how much room it needs, so grow until it fits.
    for (std::size_t size = 1024; size <= (std::size_t{1} << 20); size *= 4) {
        std::vector<wchar_t> buf(size);
        // Each try needs a fresh copy of args. The sizes run from 1024 by fours to 1048576; a text
        // that fits none of them, or cannot be converted, comes out as the bare format.
        va_list copy;
        va_copy(copy, args);
        int n = std::vswprintf(buf.data(), buf.size(), fmt, copy);
        va_end(copy);
        // Some C runtimes (MinGW's) return the full length of a cut text
        // instead of -1.
        if (n >= 0 && static_cast<std::size_t>(n) < buf.size())
            return WideToUtf8(std::wstring_view(buf.data(), static_cast<std::size_t>(n)));
    }
    return WideToUtf8(fmt);
}

} // namespace

Sink SetSink(Sink sink) {
    std::lock_guard<std::mutex> hold(Lock());
    Sink old = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return old;
}

void Write(const char* file, int line, const char* fmt, ...) {
    // Declared first so that it is destroyed last, after the sink has run and the strings have
    // freed their memory; either could change the error values.
    const ErrorKeeper keep;
    std::string message;
    va_list args;
    va_start(args, fmt);
    message = FormatNarrow(fmt, args);
    va_end(args);
    Emit(Prefix(file, line).append(message));
}

void Write(const char* file, int line, const wchar_t* fmt, ...) {
    const ErrorKeeper keep;
    std::string message;
    va_list args;
    va_start(args, fmt);
    // Only this exact format takes the shortcut, which has no length limit and turns a null text
    // into an empty message.
    if (std::wcscmp(fmt, L"%Ts") == 0) {
        // A fixed text passed through unchanged.
        const wchar_t* text = va_arg(args, const wchar_t*);
        message = text ? WideToUtf8(text) : std::string();
    } else {
        message = FormatWide(fmt, args);
    }
    va_end(args);
    Emit(Prefix(file, line).append(message));
}

void WriteBytes(const char* file, int line, const void* data, std::size_t n) {
    const ErrorKeeper keep;
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string message;
    message.reserve(n * 3 + 1);
    for (std::size_t i = 0; i < n; ++i) {
        message += digits[bytes[i] >> 4];
        message += digits[bytes[i] & 0x0F];
        message += (i + 1 == n) ? '\n' : ' ';
    }
    if (n == 0)
        message.push_back('\n');
    Emit(Prefix(file, line).append(message));
}

long LastErrorCode() {
#if defined(_WIN32)
    return static_cast<long>(GetLastError());
#else
    return errno;
#endif
}

struct Capture::State {
    // Text and CountMessage read without the trace lock while another thread may be tracing, so
    // the state has its own.
    mutable std::mutex lock;
    std::string text;
    std::vector<std::string> messages;
};

Capture::Capture() : m_state(std::make_shared<State>()) {
    // The sink shares ownership of the state instead of holding this, so the state lives as long
    // as any copy of the sink.
    std::shared_ptr<State> state = m_state;
    m_previous = SetSink([state](const std::string& text) {
        std::lock_guard<std::mutex> hold(state->lock);
        state->text += text;
        // Must match the text that Prefix writes. "a.cpp(7) : atlTraceGeneral - hi\n" is kept as
        // "hi\n", so a message to compare needs its line break too.
        static const std::string marker = " : atlTraceGeneral - ";
        std::size_t at = text.find(marker);
        state->messages.push_back(at == std::string::npos ? text : text.substr(at + marker.size()));
    });
}

Capture::~Capture() {
    SetSink(std::move(m_previous));
}

std::string Capture::Text() const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->text;
}

bool Capture::HasMessage(const std::string& msg) const {
    return CountMessage(msg) > 0;
}

int Capture::CountMessage(const std::string& msg) const {
    std::lock_guard<std::mutex> hold(m_state->lock);
    int count = 0;
    for (const std::string& m : m_state->messages)
        count += (m == msg);
    return count;
}

} // namespace trace
