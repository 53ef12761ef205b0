/*
 * Runs a modal prompt and reduces its end to IDOK or IDCANCEL. DoModal passes the object as the
 * init parameter, WM_INITDIALOG stores it in DWLP_USER, and the static procedure finds it there
 * for later messages. OnInitDialog makes the buttons and sets the text, then Layout places
 * everything for one DPI; WM_DPICHANGED runs Layout again. Answers and closes go through End,
 * which marks the prompt answered before it ends the dialog. Text, position, owner and kind of
 * buttons have to be set before DoModal.
 */
#include "win32/PromptDlg.h"

#include "common/Trace.h"
#include "res/Language.h"
#include "win32/WinSkin.h"

namespace {
// The 96-dpi layout, in pixels: the template places the text in dialog
// units, which grow with the font of the system's DPI rather than with the
// prompt, and at 125% and more ran into the buttons.
constexpr WindowRect kTextPlace{15, 26, 270, 54};
constexpr POINT kOkAlone{214, 90};
constexpr POINT kOkOfTwo{60, 90};
constexpr POINT kCancel{170, 90};
// The template's font: 8 points at 96 dpi.
constexpr int kTextHeight = -11;
// Negative heights grow smaller as they count up, so Layout tries -11, -10, -9, -8 and -7, five
// sizes at most.
constexpr int kSmallestTextHeight = -7;

BOOL CALLBACK FindBackground(HWND child, LPARAM found) {
    // The window class is not checked, only the low style bits: SS_BITMAP is 0x0E, while the
    // skin's owner-drawn buttons have 0x0B there and are passed over.
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) {
        *reinterpret_cast<HWND*>(found) = child;
        // Ends the enumeration, so the first bitmap static counts as the background.
        return FALSE;
    }
    return TRUE;
}

} // namespace

CPromptDlg::CPromptDlg() = default;

CPromptDlg::~CPromptDlg() {
    m_pBtnCancel.reset();
    m_pBtnOK.reset();
    TRACE("CPromptDlg release\n");
    if (m_brText)
        DeleteObject(m_brText);
    if (m_hTextFont)
        DeleteObject(m_hTextFont);
}

int CPromptDlg::DoModal() {
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROMPT),
                                           m_hOwner, &DialogProc, reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW gives 0 or -1 when the dialog cannot be made; that counts as Cancel too, so
    // a prompt nobody saw is never taken for consent.
    return result == IDOK ? IDOK : IDCANCEL;
}

void CPromptDlg::End(HWND hwnd, int result) {
    // Set before EndDialog because DoModal may return much later, when another message loop runs
    // on top of this one. CUpdateDlg::WaitForOpenPrompts goes by this flag.
    if (auto* self = reinterpret_cast<CPromptDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER)))
        self->m_bAnswered = true;
    EndDialog(hwnd, result);
}

void CPromptDlg::OnInitDialog() {
    KeepDialogFromRescaling(m_hWnd);
    struct Spec {
        std::unique_ptr<CButtonEx>* member;
        POINT at;
        int normal, hover, id;
    };
    const bool okCancel = m_nButtonType == PROMPT_OK_CANCEL;
    const Spec ok{&m_pBtnOK, okCancel ? kOkOfTwo : kOkAlone, GetLangResId(SKIN_OK_NORMAL),
                  GetLangResId(SKIN_OK_HOVER), IDC_BTN_OK};
    const Spec cancel{&m_pBtnCancel, kCancel, GetLangResId(SKIN_CANCEL_NORMAL),
                      GetLangResId(SKIN_CANCEL_HOVER), IDC_BTN_CANCEL};
    for (const Spec* spec : {&ok, &cancel}) {
        // With OK alone, m_pBtnCancel stays null, and Layout passes over it.
        if (spec == &cancel && !okCancel)
            break;
        auto button = std::make_unique<CButtonEx>();
        // The normal picture stands in for the disabled one as well, since these prompts do not
        // disable their buttons.
        button->SetBitmaps(spec->normal, spec->hover, spec->normal);
        button->Create(m_hWnd, spec->at, spec->id);
        // The picture carries the word; screen readers read the text.
        SetWindowTextW(button->GetSafeHwnd(), spec->id == IDC_BTN_CANCEL ? L"Cancel" : L"OK");
        *spec->member = std::move(button);
    }
    SetDlgItemTextW(m_hWnd, IDC_PROMPT_TEXT, m_strText.c_str());
    const UINT dpi = WindowDpi(m_hWnd);
    // The size is scaled but the position is not: SetPosition takes screen pixels already worked
    // out by the caller.
    const WindowRect size = ScaleToDpi({0, 0, kPromptWindowWidth, kPromptWindowHeight}, dpi);
    Layout(dpi, {m_ptPosition.x, m_ptPosition.y, m_ptPosition.x + size.width,
                 m_ptPosition.y + size.height});
}

void CPromptDlg::Layout(UINT dpi, const RECT& window) {
    SetWindowPos(m_hWnd, nullptr, window.left, window.top, window.right - window.left,
                 window.bottom - window.top, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND background = nullptr;
    EnumChildWindows(m_hWnd, &FindBackground, reinterpret_cast<LPARAM>(&background));
    if (background) {
        // Taken at the new DPI, and its own size then sizes the static, so picture and control
        // match to the pixel.
        HBITMAP picture = SkinPicture(IDB_PROMPT_BACK, dpi);
        auto previous = reinterpret_cast<HBITMAP>(SendMessageW(
            background, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
        // The template's own picture (or the static's copy) is ours to free.
        if (previous != nullptr && !IsSkinPicture(previous))
            DeleteObject(previous);
        // Under every other control, and painting none of them over.
        SetWindowLongW(background, GWL_STYLE,
                       GetWindowLongW(background, GWL_STYLE) | WS_CLIPSIBLINGS);
        const SIZE size = GetBitmapSize(picture);
        SetWindowPos(background, HWND_BOTTOM, 0, 0, size.cx, size.cy, SWP_NOACTIVATE);
    }
    for (CButtonEx* button : {m_pBtnOK.get(), m_pBtnCancel.get()})
        if (button)
            button->SetDpi(dpi);
    HWND text = GetDlgItem(m_hWnd, IDC_PROMPT_TEXT);
    const WindowRect place = ScaleToDpi(kTextPlace, dpi);
    SetWindowPos(text, nullptr, place.x, place.y, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The template's size of text where it fits, else as much smaller as a
    // long text (or a wide font) needs.
    HDC dc = GetDC(text);
    HFONT font = nullptr;
    for (int height = kTextHeight;; ++height) {
        font = CreateSkinFont(height, dpi, LanguageCharset(), L"MS Shell Dlg");
        HGDIOBJ old = SelectObject(dc, font);
        // DT_CALCRECT keeps this width and extends the bottom, but widens the rectangle when a
        // single word is too long for a line. That is why both right and bottom are compared with
        // the place below.
        RECT needed{0, 0, place.width, 0};
        DrawTextW(dc, m_strText.c_str(), static_cast<int>(m_strText.size()), &needed,
                  DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(dc, old);
        if ((needed.bottom <= place.height && needed.right <= place.width) ||
            height >= kSmallestTextHeight)
            break;
        // Reached when this size did not fit and a smaller one is left. The font of the last round
        // is kept even if the text is still too large.
        DeleteObject(font);
    }
    ReleaseDC(text, dc);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old font may go now that WM_SETFONT has given the control the new one; the control does
    // not own either.
    if (m_hTextFont)
        DeleteObject(m_hTextFont);
    m_hTextFont = font;
    RedrawWindow(m_hWnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

INT_PTR CALLBACK CPromptDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that come before WM_INITDIALOG, hence the checks of self below.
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
    case WM_DPICHANGED:
        if (self)
            self->Layout(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    // For most messages a dialog procedure's return value just says that it was handled; the
    // answer itself goes into DWLP_MSGRESULT.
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
            // WM_CTLCOLORSTATIC is an exception: the brush is returned directly. The control
            // paints with it after this returns, so it is made once and kept until the destructor.
            return reinterpret_cast<INT_PTR>(self->m_brText);
        }
        return FALSE;
    case WM_LBUTTONDOWN:
        TRACE("[updateDlg]OnLButtonDown\n");
        // Starts the system's own move of the window from a press on its surface, as a title bar
        // would.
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
            // The command id doubles as the result. CUpdateDlg's CancelDialog posts IDCANCEL to
            // end an open prompt this way.
            End(hwnd, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        End(hwnd, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        // The parent gets WM_DESTROY while its children still exist, so each CButtonEx can still
        // remove its subclass and destroy its own window.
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
