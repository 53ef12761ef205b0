// A user for the Win32 update window, on a thread of its own: finds the
// window's prompts and file dialog, reads them, clicks their buttons and
// takes screenshots, while the test's main thread runs the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Win32Api.h"

// Waits (polling) until pred holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 20000);

// A visible top-level dialog of this process other than `besides`: a prompt
// (it has control IDC_PROMPT_TEXT) or a file dialog (owned by `owner`).
HWND FindPrompt(HWND besides);
HWND FindFileDialog(HWND owner);
std::wstring ControlText(HWND dialog, int id);

// A click as the button control takes one (BM_CLICK), posted so that a
// click that opens a modal loop does not hold the driver.
void Click(HWND button);
// Types a path into the file dialog's name field and presses Open.
bool ChooseFile(HWND fileDialog, const std::wstring& path);

// The screen's pixels, 0x00RRGGBB, of a rectangle of a window's client area.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> data;
    uint32_t At(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
};
Pixels Screenshot(HWND window);
// A picture of the program's resources, the same way.
Pixels ResourcePicture(int id);

// Pixels of `shown` at (x, y) that differ from `picture` (or from its part
// sx, sy, w, h); a few of them described in *detail.
// skip: a rectangle of `shown` left out (a control drawn over the picture).
int CountDifferences(const Pixels& shown, int x, int y, const Pixels& picture, std::string* detail,
                     int sx = 0, int sy = 0, int w = -1, int h = -1, const RECT* skip = nullptr);
// Pixels of the rectangle that are not `colour`.
int CountNotColour(const Pixels& shown, int x, int y, int w, int h, uint32_t colour);
