// The dialog's slow work, whatever draws it: drive scans and copies run on a
// thread of their own, so that a slow drive never stops the window from
// painting; what they find reaches the dialog state on the window's thread.
//
// Threads: everything here is called on the window's thread, except that
// wake is called on the worker. The window calls Stop while it is still
// whole: wake and draw must not reach a window that is going away.
#pragma once

#include "core/CopyToDrives.h"
#include "core/GamepadDrives.h"
#include "core/TarnwickDialogState.h"
#include "core/WorkQueue.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class CTarnwickDialogWork {
public:
    struct Window {
        // Has the window's thread call RunPosted soon (posting an event).
        std::function<void()> wake;
        // Draws the dialog state, then tells message, if any.
        std::function<void(const std::optional<std::string>& message)> draw;
    };

    // writer empty: drives' own copy.
    CTarnwickDialogWork(CTarnwickDialogState& state, DriveAccess drives, SecondsClock clock,
                        DriveWriter writer, Window window);
    ~CTarnwickDialogWork() { Stop(); }
    CTarnwickDialogWork(const CTarnwickDialogWork&) = delete;
    CTarnwickDialogWork& operator=(const CTarnwickDialogWork&) = delete;

    // The timer's scan, unless the last one still waits for a slow drive.
    void Scan();
    // Starts checking and copying strSource onto every gamepad drive, unless a copy runs;
    // finished gets its result (0, or -4 without a gamepad drive) once the state has the end.
    void Copy(const std::string& strSource, std::function<void(int nResult)> finished = {});
    // Runs task on the window's thread later, after what is posted already.
    void Post(std::function<void()> task) { m_inbox.Post(std::move(task)); }
    // The window's thread, when woken: runs what was posted.
    void RunPosted() { m_inbox.RunAll(); }

    // Lets a running scan or copy finish (stopping a copy halfway would leave a cut image on
    // the gamepad) and drops the rest; what they post afterwards never runs.
    void Stop() { m_worker.Stop(); }

    // The gamepad drives now; may read the devices.
    std::vector<GamepadDrive> ListDrives() const { return m_drives.list(); }

private:
    CTarnwickDialogState& m_state;
    const DriveAccess m_drives;
    const SecondsClock m_clock;
    const DriveWriter m_writer;
    const std::function<void(const std::optional<std::string>&)> m_draw;
    bool m_bScanPending = false;
    CTaskInbox m_inbox;
    CWorkQueue m_worker; // last: stopped before the rest goes
};

} // namespace tarnwick
