// The window contract: what every front end of the update window (the Qt
// dialog, the Win32 dialog, the terminal, the tests' scripted window)
// implements and calls. The services themselves, and what the engine keeps
// in the window, are the session's view of it (SessionWindow.h); here is
// what the window does with the engine: the first scan, the Update button,
// device arrival and removal, and closing.
#pragma once

#include <memory>
#include <string>

#include "engine/SessionWindow.h"

class CUpdateWindow : public CSessionWindow {
public:
    CUpdateWindow(); // default HID platform
    explicit CUpdateWindow(std::shared_ptr<HidPlatform> platform);
    ~CUpdateWindow() override;

    // --- Hooks -------------------------------------------------------------
    // An update session starts (the thread that pressed Update). Runs once
    // per OnBtnUpdate that returned true, and OnSessionEnded follows it, also
    // for a session that a newer one overtook in its last turn: its end then
    // comes after the newer one's start, so a window holding something for
    // the length of a transfer counts starts and ends. The default does
    // nothing.
    virtual void OnSessionStarted() {}
    // Update was pressed while another program of ours holds the receiver
    // (its update or version query): nothing was written, the receiver is
    // still shown present and Update stays usable for a later try. The
    // default says so in a prompt.
    virtual void OnDeviceBusy();

    // --- What the window does with the engine ----------------------------
    // The first scan at start: state reset, device state shown, version query.
    void InitialScan();
    // The Update button: false (and nothing changes) when the device cannot
    // be opened; otherwise the button is disabled and a session starts.
    bool OnBtnUpdate();
    // Device arrival and removal, on the window's own thread.
    void OnHidArrival(const std::string& path) override;
    void OnHidRemoval(const std::string& path) override;

    // Closing: after RequestStopWorkers every service call should return at
    // once (a prompt answers Cancel: see IsClosing); the engine writes no
    // new report, erase waits give up, and the workers end within one read
    // time-out (200 ms at most). The one wait that cannot be cut short is a
    // report write already handed to the system when the close began: the
    // worker ends when it returns (hidraw: up to the kernel's USB time-out,
    // 5 s; Windows: the 1 s write time-out). Only that one: no write starts
    // after the close. A window whose services run on its own
    // thread keeps processing events until WorkersFinished(), then calls
    // JoinWorkers(). StopWorkers() does all three for windows whose services
    // never wait for another thread. A derived window must have stopped the
    // workers before its own members go.
    void RequestStopWorkers();
    // No device event reaches the window from now on; one being delivered is
    // waited for. A derived window calls it first thing in its destructor:
    // an event must not meet it once its own members are going.
    void StopDeviceEvents();
    bool WorkersFinished() const;
    void JoinWorkers();
    void StopWorkers();

private:
    // A scan on a device event found the receiver in update mode.
    void ShowReceiverFound();
};
