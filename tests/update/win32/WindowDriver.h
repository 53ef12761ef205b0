// A user for the Win32 update window, on a thread of its own: finds the
// window's prompts and file dialog, reads them, clicks their buttons and
// takes screenshots, while the test's main thread runs the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DialogUser.h"
#include "win32/Win32Api.h"

// A visible top-level dialog of this process other than `besides`: a prompt
// (it has control IDC_PROMPT_TEXT) or a file dialog (owned by `owner`).
HWND FindPrompt(HWND besides);
HWND FindFileDialog(HWND owner);
// The visible prompts of this process (or all, also those not shown yet).
int CountPrompts(bool visibleOnly = true);

// A picture of the program's resources, the same way.
Pixels ResourcePicture(int id);

// Pixels of `shown` at (x, y) that differ from `picture` (or from its part
// sx, sy, w, h); a few of them described in *detail.
// skip: a rectangle of `shown` left out (a control drawn over the picture).
int CountDifferences(const Pixels& shown, int x, int y, const Pixels& picture, std::string* detail,
                     int sx = 0, int sy = 0, int w = -1, int h = -1, const RECT* skip = nullptr);
// Pixels of the rectangle that are not `colour`.
int CountNotColour(const Pixels& shown, int x, int y, int w, int h, uint32_t colour);
// A skin picture as the window shows it at dpi (SkinPicture).
Pixels SkinPixels(int id, UINT dpi);
