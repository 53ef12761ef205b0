#include "hid/windows/WinDeviceNotifier.h"

#include <dbt.h>

#include <mutex>
#include <string>

extern "C" {
#include <hidsdi.h>
}

#include "common/Trace.h"
#include "hid/windows/WinHidText.h"

namespace {

const wchar_t kClassName[] = L"VelmorHidNotifier";

// Held while a window's notifier is looked up and its sink called, and while a
// closing notifier detaches from its window: a notifier closed on another
// thread is then never used after it is gone. Recursive: a sink may close its
// own notifier.
std::recursive_mutex& DispatchLock() {
    static std::recursive_mutex lock;
    return lock;
}

bool RegisterWindowClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW; // replaced per window below
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc);
    }();
    return atom != 0;
}

} // namespace

WinDeviceNotifier::~WinDeviceNotifier() {
    Close();
}

void WinDeviceNotifier::Close() {
    if (m_notify) {
        UnregisterDeviceNotification(m_notify);
        m_notify = nullptr;
    }
    if (m_window) {
        {
            std::lock_guard<std::recursive_mutex> hold(DispatchLock());
            SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        }
        // Only the creating thread can destroy its window; from any other the
        // owner's message loop does it (and the window goes with its thread).
        if (GetCurrentThreadId() == m_ownerThread)
            DestroyWindow(m_window);
        else
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        m_window = nullptr;
    }
    m_sink = nullptr;
}

bool WinDeviceNotifier::SetSink(HidEventSink* sink) {
    if (sink == nullptr) {
        Close();
        return true;
    }
    if (m_window == nullptr) {
        if (!RegisterWindowClass())
            return false;
        m_window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (m_window == nullptr) {
            TRACE("CreateWindowEx: error %lu\n", static_cast<unsigned long>(GetLastError()));
            return false;
        }
        m_ownerThread = GetCurrentThreadId();
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
    }
    m_sink = sink;
    if (m_notify == nullptr) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        m_notify = RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (m_notify == nullptr)
            TRACE("RegisterDeviceNotification: error %lu\n",
                  static_cast<unsigned long>(GetLastError()));
    }
    return m_notify != nullptr;
}

LRESULT CALLBACK WinDeviceNotifier::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam != 0) {
        std::lock_guard<std::recursive_mutex> hold(DispatchLock());
        auto* self = reinterpret_cast<WinDeviceNotifier*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        if (self && self->m_sink && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto* itf = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
            const std::string path = PathToUtf8(itf->dbcc_name);
            if (wParam == DBT_DEVICEARRIVAL)
                self->m_sink->OnHidArrival(path);
            else
                self->m_sink->OnHidRemoval(path);
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
