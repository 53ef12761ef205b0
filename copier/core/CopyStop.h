// A stop the user asks for while copies run (SIGINT, SIGTERM, SIGHUP; on Windows the console's
// Ctrl-C, Ctrl-Break or close). A copy that sees it ends where nothing cut stays on the drive,
// and no further drive is begun.
#pragma once

namespace tarnwick {

// Safe to call from a signal handler.
void RequestCopyStop(int nSignal);
// The signal that asked for the stop (SIGINT, SIGTERM, SIGHUP), 0 when none did.
int CopyStopSignal();
// Forgets a stop; for the catchers below, as they start.
void ClearCopyStop();

// While it lives, the stop signals ask for a copy stop instead of ending the program. Any stop
// asked for before is forgotten; the signals' former handling comes back when it goes.
class CCopyStopSignals {
public:
    CCopyStopSignals();
    ~CCopyStopSignals();
    CCopyStopSignals(const CCopyStopSignals&) = delete;
    CCopyStopSignals& operator=(const CCopyStopSignals&) = delete;
};

} // namespace tarnwick
