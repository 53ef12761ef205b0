#include "PromptDlg.h"

#include "Language.h"
#include "Trace.h"

namespace {
constexpr int kPromptWidth = 300;
constexpr int kPromptHeight = 127;
} // namespace

CPromptDlg::CPromptDlg() = default;

CPromptDlg::~CPromptDlg() {
    m_pBtnCancel.reset();
    m_pBtnOK.reset();
    TRACE("CPromptDlg release\n");
    if (m_brText)
        DeleteObject(m_brText);
}

int CPromptDlg::DoModal() {
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROMPT),
                                           m_hOwner, &DialogProc, reinterpret_cast<LPARAM>(this));
    return result == IDOK ? IDOK : IDCANCEL;
}

void CPromptDlg::End(HWND hwnd, int result) {
    if (auto* self = reinterpret_cast<CPromptDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER)))
        self->m_bAnswered = true;
    EndDialog(hwnd, result);
}

void CPromptDlg::OnInitDialog() {
    SetWindowPos(m_hWnd, nullptr, m_ptPosition.x, m_ptPosition.y, kPromptWidth, kPromptHeight,
                 SWP_NOZORDER);
    struct Spec {
        std::unique_ptr<CButtonEx>* member;
        POINT at;
        int normal, hover, id;
    };
    const bool okCancel = m_nButtonType == PROMPT_OK_CANCEL;
    const Spec ok{&m_pBtnOK, okCancel ? POINT{60, 90} : POINT{214, 90},
                  GetLangResId(SKIN_OK_NORMAL), GetLangResId(SKIN_OK_HOVER), IDC_BTN_OK};
    const Spec cancel{&m_pBtnCancel,
                      {170, 90},
                      GetLangResId(SKIN_CANCEL_NORMAL),
                      GetLangResId(SKIN_CANCEL_HOVER),
                      IDC_BTN_CANCEL};
    for (const Spec* spec : {&ok, &cancel}) {
        if (spec == &cancel && !okCancel)
            break;
        auto button = std::make_unique<CButtonEx>();
        button->SetBitmaps(spec->normal, spec->hover, spec->normal);
        button->Create(m_hWnd, spec->at, spec->id);
        // The picture carries the word; screen readers read the text.
        SetWindowTextW(button->GetSafeHwnd(), spec->id == IDC_BTN_CANCEL ? L"Cancel" : L"OK");
        *spec->member = std::move(button);
    }
    SetDlgItemTextW(m_hWnd, IDC_PROMPT_TEXT, m_strText.c_str());
}

INT_PTR CALLBACK CPromptDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPromptDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        self = reinterpret_cast<CPromptDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        self->OnInitDialog();
        return TRUE; // the focus goes to the first tab stop, OK
    case WM_DRAWITEM:
        return CButtonEx::OnParentDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    case WM_ERASEBKGND:
        // The background picture covers the whole prompt.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (self && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_PROMPT_TEXT) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(255, 255, 255));
            SetBkColor(dc, kSkinPanel);
            if (self->m_brText == nullptr)
                self->m_brText = CreateSolidBrush(kSkinPanel);
            return reinterpret_cast<INT_PTR>(self->m_brText);
        }
        return FALSE;
    case WM_LBUTTONDOWN:
        TRACE("[updateDlg]OnLButtonDown\n");
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE + 1, 0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_BTN_OK:
            TRACE("OnButtonOK call\n");
            End(hwnd, IDOK);
            return TRUE;
        case IDC_BTN_CANCEL:
            TRACE("OnButtonCancel call\n");
            End(hwnd, IDCANCEL);
            return TRUE;
        case IDOK:     // Enter
        case IDCANCEL: // Escape, or the window closing the prompt
            End(hwnd, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        End(hwnd, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        if (self) {
            // The buttons' windows go with the dialog's.
            self->m_pBtnCancel.reset();
            self->m_pBtnOK.reset();
        }
        return FALSE;
    default:
        return FALSE;
    }
}
