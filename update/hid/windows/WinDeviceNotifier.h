// HID arrival and removal on Windows: a message-only window on the thread that
// registers, signed up with RegisterDeviceNotificationW for the HID interface
// class. WM_DEVICECHANGE reaches it through that thread's message loop, so the
// sink runs on the owner's thread, as with the Linux monitor.
#pragma once

#include <windows.h>

#include "hid/HidPlatform.h"

class WinDeviceNotifier {
public:
    WinDeviceNotifier() = default;
    ~WinDeviceNotifier();

    WinDeviceNotifier(const WinDeviceNotifier&) = delete;
    WinDeviceNotifier& operator=(const WinDeviceNotifier&) = delete;

    // Registers sink (null: unregisters); on the owner's thread, which must
    // run a message loop. True when the registration holds. Unregistering and
    // destruction may happen on any thread.
    bool SetSink(HidEventSink* sink);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Close();

    HWND m_window = nullptr;
    DWORD m_ownerThread = 0;
    HDEVNOTIFY m_notify = nullptr;
    HidEventSink* m_sink = nullptr;
};
