// The progress bar of the main window: the template's progress control,
// subclassed to paint a row of tile pictures on the skin's background colour,
// one tile more for every 1/28 of the range. Range and position stay the
// control's own. The tiles follow the DPI the bar is given.
#pragma once

#include "win32/Win32Api.h"

class CBitmapProgress {
public:
    static constexpr int PROGRESS_TILES = 28;

    CBitmapProgress();
    ~CBitmapProgress();

    CBitmapProgress(const CBitmapProgress&) = delete;
    CBitmapProgress& operator=(const CBitmapProgress&) = delete;

    // Takes over the progress control (PreSubclassWindow).
    void Attach(HWND control);
    // The window whose being in the foreground decides the background fill.
    void SetOwner(HWND owner) { m_pOwner = owner; }
    // Tiles of that DPI from the next painting on.
    void SetDpi(UINT dpi);

    void SetRange(int lower, int upper);
    // Repaints before it returns.
    void SetPos(int pos);
    int GetPos() const;
    HWND GetSafeHwnd() const { return m_hWnd; }

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
    void OnPaint();

    HWND m_hWnd = nullptr;
    UINT m_nDpi = 96;
    SIZE m_bmTile{};                // at 96 dpi
    HBITMAP m_bitmapTile = nullptr; // a shared skin picture (SkinPicture) at m_nDpi
    BYTE m_bBackDrawn = 1;
    HWND m_pOwner = nullptr;
};
