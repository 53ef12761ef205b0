/*
 * Paints a standard progress control as a row of bitmap tiles. The control itself keeps the range
 * and position; the subclass procedure takes over its painting and asks it for both at paint time.
 * Attach must come before SetRange, SetPos or GetPos, since these send messages to the attached
 * window. Tiles are composed off screen on top of what the bar already shows, then copied back in
 * one step.
 */
#include "win32/BitmapProgress.h"

#include "common/Trace.h"
#include "win32/WinSkin.h"

namespace {

// An off-screen picture of a target's rectangle: starts as a copy of what the
// target shows and goes to the target in one copy, so the bar never flickers.
class QMemDC {
public:
    QMemDC(HDC target, const RECT& rect) : m_pTargetDC(target), m_rcTarget(rect) {
        m_dc = CreateCompatibleDC(target);
        // Made from the target, not from m_dc: a new memory DC holds a monochrome bitmap, and one
        // compatible with it would lose the colours.
        m_bitmap = CreateCompatibleBitmap(target, Width(), Height());
        m_pOldBitmap = SelectObject(m_dc, m_bitmap);
        BitBlt(m_dc, 0, 0, Width(), Height(), target, 0, 0, SRCCOPY);
    }
    ~QMemDC() {
        // The bitmap has to leave the DC first, because GDI does not delete a bitmap that is still
        // selected.
        SelectObject(m_dc, m_pOldBitmap);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    QMemDC(const QMemDC&) = delete;
    QMemDC& operator=(const QMemDC&) = delete;

    HDC Dc() const { return m_dc; }
    void Flush() {
        BitBlt(m_pTargetDC, m_rcTarget.left, m_rcTarget.top, Width(), Height(), m_dc, 0, 0,
               SRCCOPY);
    }

private:
    int Width() const { return m_rcTarget.right - m_rcTarget.left; }
    int Height() const { return m_rcTarget.bottom - m_rcTarget.top; }

    HDC m_pTargetDC;
    RECT m_rcTarget;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_pOldBitmap = nullptr;
};

void FillBack(HDC dc, const RECT& rect) {
    HBRUSH brush = CreateSolidBrush(kSkinBack);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

} // namespace

CBitmapProgress::CBitmapProgress() {
    m_bitmapTile = SkinPicture(IDB_PROGRESS_TILE, kBaseDpi);
    // Stays the base-dpi size when SetDpi swaps the picture, because OnPaint scales tile positions
    // from it.
    m_bmTile = GetBitmapSize(m_bitmapTile);
}

CBitmapProgress::~CBitmapProgress() {
    // The subclass holds a raw pointer to this object, so it must be gone before the object is.
    if (m_hWnd)
        RemoveWindowSubclass(m_hWnd, &SubclassProc, 0);
}

void CBitmapProgress::SetDpi(UINT dpi) {
    m_nDpi = dpi;
    m_bitmapTile = SkinPicture(IDB_PROGRESS_TILE, dpi);
    // Without the check, a null window would make InvalidateRect repaint every window on the
    // desktop.
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CBitmapProgress::Attach(HWND control) {
    m_hWnd = control;
    // Smooth, and no marquee: under common controls 6 a marquee bar keeps no
    // position, and this bar paints itself anyway.
    SetWindowLongW(control, GWL_STYLE,
                   (GetWindowLongW(control, GWL_STYLE) | 0x0003) & ~PBS_MARQUEE);
    SetWindowSubclass(control, &SubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void CBitmapProgress::SetRange(int lower, int upper) {
    SendMessageW(m_hWnd, PBM_SETRANGE32, static_cast<WPARAM>(lower), upper);
}

void CBitmapProgress::SetPos(int pos) {
    SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
    // RDW_UPDATENOW paints before SetPos returns, so the bar moves even while the caller is too
    // busy to pump messages.
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

int CBitmapProgress::GetPos() const {
    return static_cast<int>(SendMessageW(m_hWnd, PBM_GETPOS, 0, 0));
}

void CBitmapProgress::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    RECT client;
    GetClientRect(m_hWnd, &client);
    HDC tiles = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(tiles, m_bitmapTile);
    const int pos = GetPos();
    if (pos == 0) {
        FillBack(dc, client);
    } else {
        // With no owner set, the bar counts as being in the foreground.
        const bool foreground = m_pOwner == nullptr || GetForegroundWindow() == m_pOwner;
        // The back is filled once per stay in the foreground. Later paints keep the pixels, and a
        // paint in the background clears the flag so that the next foreground one fills again.
        if (foreground && m_bBackDrawn == 0) {
            FillBack(dc, client);
            m_bBackDrawn = 1;
        } else if (!foreground) {
            m_bBackDrawn = 0;
        }
        QMemDC memory(dc, client);
        PBRANGE range{};
        SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        TRACE("min max=%d %d\n", range.iLow, range.iHigh);
        // An empty range draws no tiles.
        const int span = range.iHigh - range.iLow;
        // Widened to 64 bits so the product cannot overflow, and rounded down: position 50 in a
        // range of 0 to 200 gives a quarter of PROGRESS_TILES.
        const int n = span != 0 ? static_cast<int>(int64_t(pos) * PROGRESS_TILES / span) : 0;
        // Each tile at its place of the 96-dpi row, scaled.
        const SIZE tile = GetBitmapSize(m_bitmapTile);
        // Scaling the whole offset i * cx, not adding up scaled widths, keeps rounding errors from
        // growing along the row.
        for (int i = 0; i < n; ++i)
            BitBlt(memory.Dc(), client.left + ScaleToDpi(i * m_bmTile.cx, m_nDpi), 0, tile.cx,
                   tile.cy, tiles, 0, 0, SRCCOPY);
        SelectObject(tiles, old);
        // Marks the old bitmap as already restored, so the shared cleanup below skips it; the
        // branch for position 0 still needs that step.
        old = nullptr;
        memory.Flush();
    }
    if (old)
        SelectObject(tiles, old);
    DeleteDC(tiles);
    EndPaint(m_hWnd, &ps);
}

LRESULT CALLBACK CBitmapProgress::SubclassProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CBitmapProgress*>(data);
    switch (message) {
    case WM_PAINT:
        self->OnPaint();
        return 0;
    // Swallowed so that the control draws no border of its own.
    case WM_NCPAINT:
        return 0;
    case WM_ERASEBKGND:
        return TRUE; // the painting covers or keeps what the bar shows
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        // The default handling may change how the control looks, so the whole bar is queued for
        // repainting after it.
        InvalidateRect(hwnd, nullptr, TRUE);
        return result;
    }
    default:
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
}
