// The main window of update: a frameless 420 x 327 window painted with the
// skin's pictures (background, receiver state, version field), the
// receiver's version, the usage text, the progress bar and the minimise,
// close and Update buttons. It follows the receiver's arrival and removal,
// starts the engine's workers and provides the window services they call.
//
// Threads: every widget is touched on the window's own thread. A service
// called from a worker runs there and returns once its effect is on the
// screen; prompts and the file dialog run modally on the window's thread
// while the worker waits. Once closing has begun, services return at once
// (a prompt answers Cancel, the file dialog is cancelled), open prompts
// are cancelled, and the workers are stopped and joined before the window
// goes.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/GuiThreadCalls.h"
#include "controls/BitmapProgress.h"
#include "controls/ScaledPicture.h"
#include "engine/UpdateWindow.h"
#include "engine/WindowDecisions.h"
#include "inhibit/SleepInhibitor.h"

class CButtonEx;
class CPromptDlg;
class QSocketNotifier;

class CUpdateDlg : public QDialog, public CUpdateWindow, public CProgressOwner {
    Q_OBJECT

public:
    explicit CUpdateDlg(std::shared_ptr<HidPlatform> platform, QWidget* pParent = nullptr);
    ~CUpdateDlg() override;

    // Runs the window until it closes. When it returns, the workers have
    // ended.
    int DoModal();
    // Ends a close: waits (about a second at most) while the workers end,
    // then joins them. DoModal and the destructor call it; it must run
    // outside any prompt or file dialog of this window.
    void FinishClosing();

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
    // confirmation follow as for a file chosen in the dialog.
    void ChooseImage(const QString& path);

    // Device events may come on any thread; they are handled on the
    // window's thread.
    void OnHidArrival(const std::string& path) override;
    void OnHidRemoval(const std::string& path) override;

    // No sleep or shutdown while a session writes the receiver's flash.
    void OnSessionStarted() override;
    void OnSessionEnded(const SessionResult& result) override;

    // The bar's owner: this window is the active one.
    bool IsForeground() const override;

    // A message no part of the program sends; it is only traced.
    long OnUserMessage(uintptr_t wParam, intptr_t lParam);

    // The controls by id (IDC_*); null for an unknown id or a button that
    // does not exist yet.
    QWidget* GetDlgItem(int nID) const;
    bool IsConnected() const { return m_bConnected; }

    void setVisible(bool visible) override;
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PreSubclassWindow();
    void OnInitDialog();
    void CreateSkinButtons();
    void SetBackgroundBitmap();
    void WatchDeviceNotifications();
    void SetGuideFont();
    // The receiver's state and version in words, for screen readers: the
    // description of the state picture and of the window.
    void UpdateAccessibleState();
    // The colours of the two text controls (white on the skin's colours).
    void OnCtlColor();
    void OnBtnMinimize();
    void OnBtnClose();
    // The window commands of the title-less window: move and minimise.
    void OnSysCommand(uint32_t command);

    // The first step of a close: no new work, open prompts cancelled.
    void BeginClosing();

    // Runs f on the window's thread and waits for it; false when it did not
    // run (closing).
    bool OnWindowThread(const std::function<void()>& f);
    PromptAnswer DoShowPrompt(const std::wstring& text, PromptButtons buttonType);
    // Runs the window's events until every open prompt is answered.
    void WaitForOpenPrompts();
    bool DoShowOpenFileDialog(const std::wstring& filter, const std::wstring& initialName,
                              std::wstring* chosenPath);
    // Prompts and file dialogs open now, so that a close can cancel them.
    void TrackServiceDialog(QDialog* dialog);
    // Presses Update (later, on the window's turn) for a chosen image.
    void PressUpdateForChosenImage();

    CButtonEx* m_pBtnClose = nullptr;    // owned
    CButtonEx* m_pBtnMinimize = nullptr; // owned
    CButtonEx* m_pBtnUpdate = nullptr;   // owned

    // In the stacking order of the window template: the background lowest.
    CPictureLabel m_stcBackground;
    CPictureLabel m_stcStatePic;
    CPictureLabel m_stcVersionPic;
    QLabel m_stcVersion;
    QLabel m_stcHelp;
    CBitmapProgress m_Progress;

    QIcon m_hIcon;
    bool m_bConnected = false;
    SleepInhibitor m_inhibitor; // held while any session has not ended
    QString m_MsgText;          // never assigned; only traced

    std::unique_ptr<QSocketNotifier> m_pNotifier;
    GuiThreadCalls m_guiCalls;
    std::vector<QPointer<QDialog>> m_serviceDialogs;
    std::vector<QPointer<CPromptDlg>> m_openPrompts; // shown, not yet returned
    int m_nPromptsOpen = 0;                          // shown, not yet answered

    QString m_strChosenImage; // taken by the next file dialog
    bool m_bInitDone = false;
    // Closing, as every front end closes.
    CloseProtocol m_closing;
    CloseQuestion m_closeQuestion;
    bool m_bDestroyed = false;
    // Moving by hand where the window system does not move the window.
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
};
