// The main window of update on Windows: the modeless dialog of template
// IDD_UPDATE_DIALOG, resized to 420 x 327 and painted with the skin's
// pictures, run by its own message loop until it closes. Everything in it
// (window, places, pictures, fonts) is scaled to the DPI of its monitor and
// follows it to a monitor of another scale. It follows the receiver's
// arrival and removal, starts the engine's workers and provides the window
// services they call.
//
// Threads: every control belongs to the thread that runs DoModal. A service
// called from a worker is sent there (SendMessage) and returns once its
// effect is on the screen; prompts and the file dialog run modally on that
// thread while the worker waits. Once closing has begun, services return at
// once (a prompt answers Cancel, the file dialog is cancelled), open
// prompts and file dialogs are cancelled, and the workers are stopped and
// joined before DoModal returns.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/WindowDecisions.h"
#include "win32/BitmapProgress.h"
#include "win32/ButtonEx.h"
#include "win32/PromptDlg.h"
#include "win32/WriteHold.h"

class CUpdateDlg : public CUpdateWindow {
public:
    // power: the sleep and shut-down calls (tests pass their own).
    explicit CUpdateDlg(std::shared_ptr<HidPlatform> platform,
                        PowerCalls& power = SystemPowerCalls());
    ~CUpdateDlg() override;

    // Creates, shows and runs the window until it closes; the workers have
    // ended when it returns. -1 when the window could not be made.
    int DoModal();
    // The window (null before DoModal has made it and after it ends). For
    // tests and the program's own stop requests: post WM_CLOSE to close.
    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int nID) const;
    // The window template DoModal makes the window of (tests make it fail
    // with one the resources lack).
    void SetTemplateForTests(int templateId) { m_nTemplate = templateId; }
    bool IsConnected() const { return m_bConnected; }

    // --- Window services -------------------------------------------------
    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttonType) override;
    void EnableUpdateButton(bool enable) override;
    void ShowDeviceState(bool present) override;
    void SetProgressPos(int pos) override;
    void SetVersionLabel(const std::wstring& text) override;
    bool ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                            const std::wstring& initialName, OpenFileFlags flags,
                            std::wstring* chosenPath) override;

    // The image to write, as if chosen in the file dialog (a file named on
    // the command line or dropped on the window): Update is pressed for it
    // when it can be, else the next Update takes it. The check and the
    // confirmation follow as for a file chosen in the dialog. Before
    // DoModal or on the window's thread.
    void ChooseImage(const std::wstring& path);

    // Device events from other threads are handled on the window's thread.
    void OnHidArrival(const std::string& path) override;
    void OnHidRemoval(const std::string& path) override;

    // No sleep, log-off or shut-down while a session writes the receiver's
    // flash.
    void OnSessionStarted() override;
    void OnSessionEnded(const SessionResult& result) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void CreateSkinButtons();
    void PlaceTemplateControls();
    HBITMAP Picture(int id); // a shared skin picture at the window's DPI
    // The fonts of the version text and the guide at the window's DPI.
    void MakeFonts();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    void SetPicture(int nID, int pictureId, const WindowRect& place);
    HBRUSH OnCtlColor(HDC dc, HWND control);
    // The receiver's state and version in words, as the state picture's
    // text (read by screen readers, never drawn).
    void UpdateAccessibleState();
    void OnBtnClose();
    void OnDeviceChange(WPARAM event);
    void OnDropFiles(HDROP drop);
    // Presses Update (on the window's next turn) for a chosen image.
    void PressUpdateForChosenImage();
    // Keys the window drops, before the dialog's own keyboard handling.
    bool PreTranslateMessage(const MSG& msg) const;

    // The first step of a close: no new work, open prompts and file dialogs
    // cancelled, the loop told to end.
    void BeginClosing();
    void FinishClosing();
    void PumpMessages(DWORD waitMs);

    // Runs f on the window's thread and waits for it; false when it did not
    // run (closing).
    bool OnWindowThread(const std::function<void()>& f);
    PromptAnswer DoShowPrompt(const std::wstring& text, PromptButtons buttonType);
    // Runs the window's messages until every open prompt is answered.
    void WaitForOpenPrompts();
    bool DoShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                              const std::wstring& initialName, OpenFileFlags flags,
                              std::wstring* chosenPath);

    HWND m_hWnd = nullptr;
    int m_nTemplate = IDD_UPDATE_DIALOG;
    DWORD m_uiThread = 0;
    std::unique_ptr<CButtonEx> m_pBtnClose;
    std::unique_ptr<CButtonEx> m_pBtnMinimize;
    std::unique_ptr<CButtonEx> m_pBtnUpdate;
    CBitmapProgress m_Progress;
    UINT m_nDpi = 96;
    HICON m_hIcon = nullptr;
    HICON m_hSmallIcon = nullptr;
    HFONT m_hTemplateFont = nullptr;
    HFONT m_hGuideFont = nullptr;
    HBRUSH m_brBack = nullptr;
    HBRUSH m_brDim = nullptr;
    bool m_bConnected = false;
    bool m_bStateShown = false; // a device state replaced the template's pictures
    WriteHold m_writeHold;      // the window thread's alone

    CloseProtocol m_closing;
    CloseQuestion m_closeQuestion;
    std::vector<CPromptDlg*> m_openPrompts; // shown by DoShowPrompt, not yet returned
    std::wstring m_strChosenImage;          // taken by the next file dialog
    bool m_bInitDone = false;
    bool m_bEnded = false;

    // Calls sent from workers: none starts once closed, and the close waits
    // for those on their way.
    std::mutex m_callLock;
    bool m_bCallsClosed = false; // guarded by m_callLock
    int m_nCallsInFlight = 0;    // guarded by m_callLock
};
