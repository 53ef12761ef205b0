// Tarnwick's dialog on Windows: template IDD_TARNWICK_DIALOG, run modally. It
// routes its controls' events and the timer to the dialog state and draws what
// that decides; drive scans and copies run on a worker thread.
//
// Threads: the controls belong to the thread that runs DoModal. The worker
// hands its results back as tasks that run on that thread (WM_APP_TASKS).
// Closing is refused while a copy runs, and the worker is stopped and joined
// before the object goes away.
#pragma once

#include "core/CopyToDrives.h"
#include "core/TarnwickDialogState.h"
#include "core/TarnwickDialogWork.h"
#include "core/TarnwickIds.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The path as typed or chosen, and the same path as the copy's source: UTF-8,
// which the core's file calls widen again, so that every name survives. Used
// on the dialog's thread only.
extern std::wstring g_strFirmwarePath;
extern std::string g_szFirmwarePathA;

class CTarnwickDlg {
public:
    // writer puts the image onto one drive; empty: the system's copy.
    explicit CTarnwickDlg(tarnwick::SecondsClock clock = tarnwick::MonotonicSeconds,
                          tarnwick::DriveWriter writer = {});
    ~CTarnwickDlg();
    CTarnwickDlg(const CTarnwickDlg&) = delete;
    CTarnwickDlg& operator=(const CTarnwickDlg&) = delete;

    // Shows the dialog and runs it until it closes. strFile, when given, is
    // chosen and checked as Open would once the dialog shows. IDOK, or -1
    // when the dialog could not be made.
    INT_PTR DoModal(const std::wstring& strFile = {});
    // The dialog while it runs, null otherwise (any thread).
    HWND GetSafeHwnd() const { return m_hWnd; }

    // Checks the file named by g_strFirmwarePath; shows version and checksum
    // on success, the message on failure. Returns the check's result code.
    int CheckFirmwareFile();
    // Scans the drives now and shows the last gamepad drive; 0 when one was
    // found, -4 otherwise.
    int ScanGamepadDrives();
    // Starts checking and copying onto every gamepad drive on the worker.
    void CopyFirmwareToDrives();

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int nId, int nCode);
    void OnPaint();
    void OnBnClickedOpen();
    void OnEnChangeFilePath();
    void OnTimer();
    void OnClose();
    // Runs the file check when asked with wParam 1; other values do nothing.
    LRESULT OnCheckFileRequest(WPARAM wParam, LPARAM lParam);

    void OpenFirmwareFile(const std::wstring& strPath);
    void WidenCutLabels();
    void CenterOnDesktop();
    // Puts what m_state decided on the screen, then tells message, if any.
    void Draw(const std::optional<std::string>& message = std::nullopt);
    void SetText(int nId, const std::string& strUtf8);
    int ShowGamepadDrives(const std::vector<tarnwick::GamepadDrive>& drives);

    std::atomic<HWND> m_hWnd{nullptr};
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    std::wstring m_strInitialFile;

    tarnwick::CTarnwickDialogState m_state;
    tarnwick::CMessageTeller m_teller;
    tarnwick::CTarnwickDialogWork m_work;
};
