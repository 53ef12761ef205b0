// windows.h for the Win32 window, whose files also see the engine's names:
// the system's macros of the same names as the HID read results
// (WAIT_TIMEOUT, ...) give way to those constants, which carry the same
// values.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dbt.h>
#include <shellapi.h>
// clang-format on

#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_ABANDONED
#undef WAIT_FAILED

#include "engine/UpdateWindow.h"
#include "res/resource.h"

// The skin's colours as Windows colour values.
constexpr COLORREF SkinColour(int r, int g, int b) {
    return RGB(r, g, b);
}
constexpr COLORREF kSkinBack = SkinColour(SKIN_COLOR_BACK_RGB);
constexpr COLORREF kSkinPanel = SkinColour(SKIN_COLOR_PANEL_RGB);
constexpr COLORREF kSkinDim = SkinColour(SKIN_COLOR_DIM_RGB);
