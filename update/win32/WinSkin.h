// The skin's pictures, icon and fonts as Win32 objects, at the DPI of the
// window that shows them. The layout is drawn for 96 dpi; at another DPI
// every picture, place and font grows by the same factor (dpi / 96).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/WindowDecisions.h"
#include "win32/Win32Api.h"

// The picture with that id as a device-independent bitmap (the caller owns
// it); null when the resources lack it. A picture the Chinese or Japanese set
// lacks is the English one of its index.
HBITMAP LoadSkinBitmap(int id);
// Width and height of a bitmap; 0 x 0 for null.
SIZE GetBitmapSize(HBITMAP bitmap);
// Icon group IDI_MAIN at size x size pixels.
HICON LoadSkinIcon(int size);

// --- DPI ----------------------------------------------------------------------
constexpr UINT kBaseDpi = 96;
// The DPI the window is shown at (its monitor's, for a per-monitor aware
// program); the system's where Windows cannot tell a window's (before
// Windows 10 1607).
UINT WindowDpi(HWND window);
// A length of the 96-dpi layout at dpi.
inline int ScaleToDpi(int value, UINT dpi) {
    return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}
WindowRect ScaleToDpi(const WindowRect& r, UINT dpi);
// The dialog manager of Windows 10 1703 and later rescales a per-monitor
// dialog's fonts and template places when its DPI changes: the skinned
// windows place and scale everything themselves.
void KeepDialogFromRescaling(HWND dialog);

// The picture with that id at dpi: scaled once per DPI (by area averaging)
// and kept for the program's life, shared by every window that shows it -
// never delete it. At 96 dpi it is the resource's picture unchanged.
HBITMAP SkinPicture(int id, UINT dpi);
// True for a bitmap SkinPicture gave out.
bool IsSkinPicture(HBITMAP bitmap);
// The 0x00RRGGBB pixels of a picture (top-down rows) scaled from w x h to
// width x height by area averaging.
std::vector<uint32_t> ScalePixels(const std::vector<uint32_t>& pixels, int w, int h, int width,
                                  int height);

// The character set of the chosen language set, for fonts: where the face is
// missing or lacks the script (Arial for Japanese without font linking, as
// under Wine), the font mapper then takes a font that has it.
BYTE LanguageCharset();
// A font of the 96-dpi pixel height (negative: character height, as
// CreateFont takes it) at dpi.
HFONT CreateSkinFont(int height, UINT dpi, BYTE charset, const wchar_t* face);
