// The skinned message box: the modal dialog of template IDD_PROMPT, 300 x 127
// pixels on its background picture, one message text and an OK button or OK
// and Cancel buttons. Dragging its surface or its text moves it. All of it is
// scaled to its monitor's DPI, and the text's font made smaller where the
// text would not fit its place above the buttons.
#pragma once

#include <memory>
#include <string>

#include "win32/ButtonEx.h"

class CPromptDlg {
public:
    static constexpr uint32_t PROMPT_OK_CANCEL = 1;

    CPromptDlg();
    ~CPromptDlg();

    CPromptDlg(const CPromptDlg&) = delete;
    CPromptDlg& operator=(const CPromptDlg&) = delete;

    // Screen position of the top-left corner.
    void SetPosition(int x, int y) { m_ptPosition = {x, y}; }
    void SetText(const std::wstring& text) { m_strText = text; }
    // PROMPT_OK_CANCEL gives OK and Cancel; every other value OK alone.
    void SetButtonType(uint32_t buttonType) { m_nButtonType = buttonType; }
    // The window the prompt belongs to: it stays above it, shares its
    // taskbar button and takes its input while open.
    void SetOwner(HWND owner) { m_hOwner = owner; }

    // Runs the prompt on the calling thread; IDOK or IDCANCEL (Escape, close).
    int DoModal();
    // The user (or a close) has answered; the prompt has left the screen,
    // though DoModal may not have returned yet.
    bool Answered() const { return m_bAnswered; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    // Places, pictures and font for dpi, the prompt at `window`.
    void Layout(UINT dpi, const RECT& window);
    static void End(HWND hwnd, int result);

    HWND m_hWnd = nullptr;
    HWND m_hOwner = nullptr;
    bool m_bAnswered = false;
    std::unique_ptr<CButtonEx> m_pBtnOK;
    std::unique_ptr<CButtonEx> m_pBtnCancel;
    POINT m_ptPosition{0, 0};
    std::wstring m_strText;
    uint32_t m_nButtonType = 0;
    HBRUSH m_brText = nullptr;
    HFONT m_hTextFont = nullptr;
};
