// The skinned message box: the modal dialog of template IDD_PROMPT, 300 x 127
// pixels on its background picture, one message text and an OK button or OK
// and Cancel buttons. Dragging its surface or its text moves it.
#pragma once

#include <memory>
#include <string>

#include "ButtonEx.h"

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

    // Runs the prompt on the calling thread; IDOK or IDCANCEL (Escape, close).
    int DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();

    HWND m_hWnd = nullptr;
    std::unique_ptr<CButtonEx> m_pBtnOK;
    std::unique_ptr<CButtonEx> m_pBtnCancel;
    POINT m_ptPosition{0, 0};
    std::wstring m_strText;
    uint32_t m_nButtonType = 0;
    HBRUSH m_brText = nullptr;
};
