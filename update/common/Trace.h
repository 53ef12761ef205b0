// Trace lines for developers: "file(line) : atlTraceGeneral - message".
//
// TRACE(fmt, ...) takes a printf-style narrow or wide format. Each call is one
// write to the sink (standard error unless a test installs its own), so lines
// from several threads never interleave inside one call. A message without its
// own "\n" runs on into the next one, as the debugger output did.
//
// With UPDATE_TRACE=0 every TRACE vanishes and its arguments are not evaluated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#ifndef UPDATE_TRACE
#define UPDATE_TRACE 1
#endif

// The printf dialect that the C runtime's vsnprintf speaks: MinGW's own
// (C99, with %zu) when its headers say so, the plain one everywhere else.
#if defined(__MINGW_PRINTF_FORMAT)
#define VELMOR_PRINTF_FORMAT(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define VELMOR_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace trace {

// Receives each finished trace text (prefix and message). Called under the
// trace lock: a sink must not trace itself.
using Sink = std::function<void(const std::string& text)>;

// Installs a sink; an empty one restores standard error. Returns the old one.
Sink SetSink(Sink sink);

void Write(const char* file, int line, const char* fmt, ...) VELMOR_PRINTF_FORMAT(3, 4);
void Write(const char* file, int line, const wchar_t* fmt, ...);
// Hex dump of n bytes ("81 05 00 ...\n").
void WriteBytes(const char* file, int line, const void* data, std::size_t n);

// The platform's last error code, for a trace of a failed call: the thread's
// GetLastError on Windows, errno elsewhere. Tracing keeps both unchanged.
long LastErrorCode();

// Collects everything traced while it lives (tests assert protocol traces with it).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Everything captured so far, prefixes included.
    std::string Text() const;
    // True when some trace message equals msg exactly (the prefix left out).
    bool HasMessage(const std::string& msg) const;
    // How many trace messages equal msg.
    int CountMessage(const std::string& msg) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    Sink m_previous;
};

} // namespace trace

#if UPDATE_TRACE
#define TRACE(...) ::trace::Write(__FILE__, __LINE__, __VA_ARGS__)
#define TRACE_BYTES(data, n) ::trace::WriteBytes(__FILE__, __LINE__, (data), (n))
#else
#define TRACE(...) ((void)0)
#define TRACE_BYTES(data, n) ((void)0)
#endif
