/*
 * Finds and counts the prompts and file dialogs of the window under test, and turns bitmaps into
 * Pixels to compare with screenshots. IsPrompt alone decides what a prompt is, for the searches
 * and the count alike; a file dialog is an owned dialog that fails it. Both pixel counters return
 * the number of wrong pixels, so 0 means a match.
 */
#include "WindowDriver.h"

#include <cstdio>

#include "win32/WinSkin.h"

namespace {

bool IsPrompt(HWND dialog) {
    return GetDlgItem(dialog, IDC_PROMPT_TEXT) != nullptr;
}

} // namespace

HWND FindPrompt(HWND besides) {
    return FindDialog(IsPrompt, besides);
}

namespace {

struct PromptCount {
    bool visibleOnly;
    int prompts = 0;
};

// CALLBACK: a lambda would have the wrong calling convention on 32-bit Windows.
BOOL CALLBACK CountPrompt(HWND window, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    auto* count = reinterpret_cast<PromptCount*>(param);
    // EnumWindows passes top-level windows of other programs too, so the process id is compared
    // before anything else is asked.
    if (pid == GetCurrentProcessId() && (!count->visibleOnly || IsWindowVisible(window)) &&
        IsPrompt(window))
        ++count->prompts;
    return TRUE;
}

} // namespace

int CountPrompts(bool visibleOnly) {
    PromptCount count{visibleOnly};
    // EnumWindows returns only after its last callback, so passing the address of a local is
    // valid.
    EnumWindows(&CountPrompt, reinterpret_cast<LPARAM>(&count));
    return count.prompts;
}

HWND FindFileDialog(HWND owner) {
    return FindOwnedDialog(owner, [](HWND dialog) { return !IsPrompt(dialog); });
}

Pixels ResourcePicture(int id) {
    // Sizes of 0 without LR_DEFAULTSIZE load the picture at its own size.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr)
        return {};
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC screen = GetDC(nullptr);
    Pixels pixels = PixelsOf(screen, bitmap, info.bmWidth, info.bmHeight);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    return pixels;
}

int CountDifferences(const Pixels& shown, int x, int y, const Pixels& picture, std::string* detail,
                     int sx, int sy, int w, int h, const RECT* skip) {
    detail->clear();
    if (picture.width == 0) {
        *detail = "picture missing";
        // Not 0, which would read as a match.
        return -1;
    }
    // A negative size takes the rest of the picture: 100 wide with sx 30 gives 70.
    if (w < 0)
        w = picture.width - sx;
    if (h < 0)
        h = picture.height - sy;
    int differences = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int px = x + i;
            const int py = y + j;
            const POINT at{px, py};
            if (skip && PtInRect(skip, at))
                continue;
            // Past the right or bottom edge of the screenshot nothing can be read; the pixel
            // counts as different but gets no text.
            if (px >= shown.width || py >= shown.height) {
                ++differences;
                continue;
            }
            const uint32_t want = picture.At(sx + i, sy + j);
            const uint32_t got = shown.At(px, py);
            // Only the first three differences are described, and those past the edge use up that
            // number too.
            if (want != got && ++differences <= 3) {
                char line[96];
                std::snprintf(line, sizeof line, "(%d,%d) shows %06X, picture %06X; ", px, py,
                              static_cast<unsigned>(got), static_cast<unsigned>(want));
                *detail += line;
            }
        }
    return differences;
}

int CountNotColour(const Pixels& shown, int x, int y, int w, int h, uint32_t colour) {
    int count = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (shown.At(x + i, y + j) != colour)
                ++count;
    return count;
}

Pixels SkinPixels(int id, UINT dpi) {
    HBITMAP bitmap = SkinPicture(id, dpi);
    const SIZE size = GetBitmapSize(bitmap);
    if (bitmap == nullptr)
        return {};
    HDC screen = GetDC(nullptr);
    Pixels pixels = PixelsOf(screen, bitmap, size.cx, size.cy);
    ReleaseDC(nullptr, screen);
    return pixels;
}
