/*
 * Runs a push button whose mouse handling comes from a window subclass and whose painting comes
 * from the parent. SetBitmaps has to come before Create, because Create ends in SetDpi, which
 * loads the pictures and takes the button's size from them. Mouse messages change the hover flag
 * and the capture, and CurrentBitmap turns these and the disabled style into the picture that
 * DrawItem copies. The parent must pass WM_DRAWITEM to OnParentDrawItem, which finds the object
 * through a window property.
 */
#include "win32/ButtonEx.h"

#include "win32/WinSkin.h"

namespace {
// The style both skinned windows give their buttons: visible, tab stop, flat,
// bitmap, owner-drawn (and a child of its window).
constexpr DWORD kButtonStyle = 0x1001808B | WS_CHILD;
// Marks the windows of this class, for their parent's drawing requests.
const wchar_t kButtonProp[] = L"VelmorButtonEx";
} // namespace

CButtonEx::CButtonEx() = default;

CButtonEx::~CButtonEx() {
    if (m_hWnd) {
        // Subclass and property go first, so the messages DestroyWindow sends no longer reach an
        // object that is being destroyed.
        RemoveWindowSubclass(m_hWnd, &SubclassProc, 0);
        RemovePropW(m_hWnd, kButtonProp);
        DestroyWindow(m_hWnd);
    }
}

void CButtonEx::SetBitmaps(int normalId, int hoverId, int disabledId) {
    m_nNormalId = normalId;
    m_nHoverId = hoverId;
    m_nDisabledId = disabledId;
}

bool CButtonEx::Create(HWND parent, POINT at, int nID) {
    m_ptAt = at;
    // Made 0 by 0 pixels; SetDpi below gives it its size and scaled place.
    m_hWnd = CreateWindowExW(0, L"BUTTON", L"", kButtonStyle, at.x, at.y, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(nID)),
                             GetModuleHandleW(nullptr), nullptr);
    if (m_hWnd == nullptr)
        return false;
    // Owner-drawn however it came to be.
    SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) | BS_OWNERDRAW);
    SetWindowSubclass(m_hWnd, &SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
    SetPropW(m_hWnd, kButtonProp, this);
    SetDpi(WindowDpi(parent));
    return true;
}

void CButtonEx::SetDpi(UINT dpi) {
    m_bmpNormal = SkinPicture(m_nNormalId, dpi);
    m_bmpHover = SkinPicture(m_nHoverId, dpi);
    m_bmpDisabled = SkinPicture(m_nDisabledId, dpi);
    const SIZE size = GetBitmapSize(m_bmpNormal);
    m_nBmpWidth = size.cx;
    m_nBmpHeight = size.cy;
    if (m_hWnd) {
        // Scaled from the 96-dpi point each time, so rounding does not add up over several DPI
        // changes.
        SetWindowPos(m_hWnd, nullptr, ScaleToDpi(m_ptAt.x, dpi), ScaleToDpi(m_ptAt.y, dpi),
                     m_nBmpWidth, m_nBmpHeight, SWP_NOZORDER | SWP_NOACTIVATE);
        Invalidate();
    }
}

bool CButtonEx::OnParentDrawItem(const DRAWITEMSTRUCT* item) {
    if (item == nullptr || item->CtlType != ODT_BUTTON)
        return false;
    // Null for a button that is not of this class; the parent then gets false.
    auto* button = static_cast<CButtonEx*>(GetPropW(item->hwndItem, kButtonProp));
    if (button == nullptr)
        return false;
    button->DrawItem(*item);
    return true;
}

HBITMAP CButtonEx::CurrentBitmap() const {
    if (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_DISABLED)
        return m_bmpDisabled;
    // The flag alone is not enough: when another window takes the capture, the normal picture
    // shows although m_bHover is still 1.
    if (m_bHover && GetCapture() == m_hWnd)
        return m_bmpHover;
    return m_bmpNormal;
}

void CButtonEx::DrawItem(const DRAWITEMSTRUCT& item) {
    GetClientRect(m_hWnd, &m_rcClient);
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(memory, CurrentBitmap());
    BitBlt(item.hDC, m_rcClient.left, m_rcClient.top, m_nBmpWidth, m_nBmpHeight, memory, 0, 0,
           SRCCOPY);
    // The shared picture must leave the memory DC before the DC is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void CButtonEx::Invalidate() {
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CButtonEx::OnMouseMove(LPARAM lParam) {
    if (m_bTracking && GetCapture() == m_hWnd) {
        RECT client;
        GetClientRect(m_hWnd, &client);
        // Under capture the pointer can lie left of or above the button, so the words are read as
        // signed: 0xFFFB is -5, not 65531.
        const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (PtInRect(&client, pt))
            return;
        // Leaving ends the capture, and with it a press held on the button.
        m_bTracking = 0;
        ReleaseCapture();
        m_bHover = 0;
        Invalidate();
        return;
    }
    // Also reached when the capture was lost in between: the next move takes it again.
    m_bTracking = 1;
    SetCapture(m_hWnd);
    m_bHover = 1;
    Invalidate();
}

LRESULT CALLBACK CButtonEx::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CButtonEx*>(data);
    switch (message) {
    case WM_MOUSEMOVE: {
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        self->OnMouseMove(lParam);
        return result;
    }
    case WM_LBUTTONDOWN: {
        self->m_bHover = 0;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // The button control takes the capture itself here; with m_bHover at 0 the normal picture
        // shows while the button is held down.
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        self->Invalidate();
        return result;
    }
    case WM_LBUTTONUP: {
        self->m_bHover = 1;
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // BN_CLICKED reaches the parent inside this call, so its handler must not destroy the
        // button: self is used again below.
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        self->Invalidate();
        return result;
    }
    case WM_ERASEBKGND:
        return TRUE; // the picture covers the button
    default:
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
}
