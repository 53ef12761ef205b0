// The push button of the skinned windows: an owner-drawn button that paints
// one of three pictures (normal, mouse over, disabled) at the normal
// picture's size at its top-left, and nothing else. It follows the pointer by
// holding the mouse capture while the pointer is over it, so the mouse-over
// picture shows while the pointer rests there. Clicks are the button
// control's own BN_CLICKED. Place and pictures follow the DPI it is given.
#pragma once

#include "win32/Win32Api.h"

class CButtonEx {
public:
    CButtonEx();
    ~CButtonEx();

    CButtonEx(const CButtonEx&) = delete;
    CButtonEx& operator=(const CButtonEx&) = delete;

    // The pictures by resource id; the normal one gives the size.
    void SetBitmaps(int normalId, int hoverId, int disabledId);
    // Creates the button in parent with its top-left at `at` (client pixels
    // of the 96-dpi layout), the normal picture's size, and the control id,
    // at the parent's DPI.
    bool Create(HWND parent, POINT at, int nID);
    // Moves and sizes the button and takes its pictures for dpi.
    void SetDpi(UINT dpi);

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The parent passes WM_DRAWITEM on; true when it was one of ours.
    static bool OnParentDrawItem(const DRAWITEMSTRUCT* item);
    // The picture the next drawing shows.
    HBITMAP CurrentBitmap() const;

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    void DrawItem(const DRAWITEMSTRUCT& item);
    void OnMouseMove(LPARAM lParam);
    void Invalidate();

    HWND m_hWnd = nullptr;
    POINT m_ptAt{0, 0}; // at 96 dpi
    int m_nNormalId = 0;
    int m_nHoverId = 0;
    int m_nDisabledId = 0;
    int m_bHover = 0;
    int m_bTracking = 0;
    RECT m_rcClient{};
    // Shared skin pictures (SkinPicture), not the button's to free.
    HBITMAP m_bmpNormal = nullptr;
    HBITMAP m_bmpHover = nullptr;
    HBITMAP m_bmpDisabled = nullptr;
    int m_nBmpWidth = 0;
    int m_nBmpHeight = 0;
};
