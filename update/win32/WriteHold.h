// While image data is being written the machine must not sleep, and a
// log-off or shut-down is held back with a reason the user sees. Both are
// the window thread's: the execution state belongs to the thread that sets
// it and a shut-down reason to the thread that made the window, so every
// call here comes from that thread.
//
// The system calls go through PowerCalls so that tests can watch them.
#pragma once

#include <string>

#include "win32/Win32Api.h"

class PowerCalls {
public:
    virtual ~PowerCalls() = default;
    virtual EXECUTION_STATE SetExecutionState(EXECUTION_STATE state) = 0;
    virtual BOOL CreateShutdownReason(HWND window, const wchar_t* reason) = 0;
    virtual BOOL DestroyShutdownReason(HWND window) = 0;
};

// The system's own calls.
PowerCalls& SystemPowerCalls();

class WriteHold {
public:
    explicit WriteHold(PowerCalls& calls) : m_calls(calls) {}
    ~WriteHold() { ReleaseAll(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    // Takes and Releases pair up and may overlap (a session overtaken by the
    // next ends after that one began): the hold lasts until every Take has
    // had its Release.
    void Take(HWND window, const std::wstring& reason);
    void Release();
    // The window goes: whatever is still held is let go.
    void ReleaseAll();
    bool Held() const { return m_holds > 0; }

private:
    PowerCalls& m_calls;
    int m_holds = 0;
    HWND m_hWnd = nullptr; // the window the reason was given for
};
