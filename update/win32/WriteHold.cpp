/*
 * Counts overlapping holds, so that the first Take makes the system calls and the last Release
 * undoes them.
 */
#include "win32/WriteHold.h"

#include "common/Trace.h"

namespace {

class SystemCalls : public PowerCalls {
public:
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE state) override {
        return ::SetThreadExecutionState(state);
    }
    BOOL CreateShutdownReason(HWND window, const wchar_t* reason) override {
        return ::ShutdownBlockReasonCreate(window, reason);
    }
    BOOL DestroyShutdownReason(HWND window) override {
        return ::ShutdownBlockReasonDestroy(window);
    }
};

} // namespace

PowerCalls& SystemPowerCalls() {
    static SystemCalls calls;
    return calls;
}

void WriteHold::Take(HWND window, const std::wstring& reason) {
    // A nested Take only raises the count: its window and reason are ignored and the first one's
    // stay.
    if (m_holds++ > 0)
        return;
    if (m_calls.SetExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0)
        TRACE("the system may sleep during the write (error %lu)\n", GetLastError());
    m_hWnd = window;
    if (window && !m_calls.CreateShutdownReason(window, reason.c_str()))
        TRACE("no shut-down reason shown during the write (error %lu)\n", GetLastError());
}

void WriteHold::Release() {
    // A Release without a Take does nothing, so the count stays at 0 or above.
    if (m_holds == 0 || --m_holds > 0)
        return;
    // ES_CONTINUOUS alone clears the ES_SYSTEM_REQUIRED that Take left in force.
    m_calls.SetExecutionState(ES_CONTINUOUS);
    if (m_hWnd)
        m_calls.DestroyShutdownReason(m_hWnd);
    m_hWnd = nullptr;
}

void WriteHold::ReleaseAll() {
    if (m_holds > 0) {
        // With 3 holds open, the count becomes 1, so one Release reaches 0.
        m_holds = 1;
        Release();
    }
}
