// A user for a Win32 dialog under test, on a thread of its own: waits for what
// the dialog shows, clicks its buttons, answers its file dialogs and takes
// screenshots, while the test's main thread runs the dialog.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Waits (polling) until pred holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 20000);

// A visible top-level dialog of this process, other than besides, for which
// accept holds (any, without accept); null when none.
HWND FindDialog(const std::function<bool(HWND)>& accept = {}, HWND besides = nullptr);
// The same among the dialogs owned by owner.
HWND FindOwnedDialog(HWND owner, const std::function<bool(HWND)>& accept = {},
                     HWND besides = nullptr);
std::wstring ControlText(HWND dialog, int id);

// A click as the button control takes one (BM_CLICK), posted so that a
// click that opens a modal loop does not hold the user.
void Click(HWND button);
// Types a path into the file dialog's name field and presses Open.
bool ChooseFile(HWND fileDialog, const std::wstring& path);

// The screen's pixels, 0x00RRGGBB, of a window's client area.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;
    uint32_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};
Pixels Screenshot(HWND window);
Pixels PixelsOf(HDC dc, HBITMAP bitmap, int width, int height);
// Writes the pixels as a 24-bit BMP file; false when it cannot.
bool SaveBmp(const Pixels& pixels, const std::wstring& path);
