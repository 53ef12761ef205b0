// The console's Ctrl-C (as SIGINT), Ctrl-Break, close, log-off and shut-down (as SIGTERM) ask
// for a copy stop while a CCopyStopSignals lives.
#include "core/CopyStop.h"

#include <csignal>
#include <windows.h>

namespace tarnwick {

namespace {

// Set once the copy has ended: a closing console ends the program when the handler returns.
HANDLE CopySettled() {
    static const HANDLE hSettled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return hSettled;
}

BOOL WINAPI OnConsoleControl(DWORD nEvent) {
    switch (nEvent) {
    case CTRL_C_EVENT:
        RequestCopyStop(SIGINT);
        return TRUE;
    case CTRL_BREAK_EVENT:
        RequestCopyStop(SIGTERM);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        RequestCopyStop(SIGTERM);
        // The system waits about five seconds for this handler: time for the copy to remove
        // what it cut.
        ::WaitForSingleObject(CopySettled(), 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

CCopyStopSignals::CCopyStopSignals() {
    ClearCopyStop();
    ::ResetEvent(CopySettled());
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

CCopyStopSignals::~CCopyStopSignals() {
    ::SetEvent(CopySettled());
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

} // namespace tarnwick
