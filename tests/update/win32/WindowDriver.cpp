#include "WindowDriver.h"

#include <cstdio>

namespace {

struct Search {
    HWND besides;
    HWND owner;
    bool wantPrompt;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process != GetCurrentProcessId() || window == search->besides || !IsWindowVisible(window) ||
        std::wstring(name) != L"#32770")
        return TRUE;
    const bool prompt = GetDlgItem(window, IDC_PROMPT_TEXT) != nullptr;
    if (search->wantPrompt ? prompt : (!prompt && GetWindow(window, GW_OWNER) == search->owner)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND FindPrompt(HWND besides) {
    Search search{besides, nullptr, true};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindFileDialog(HWND owner) {
    Search search{nullptr, owner, false};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

Pixels ResourcePicture(int id) {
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
        return -1;
    }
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
            if (px >= shown.width || py >= shown.height) {
                ++differences;
                continue;
            }
            const uint32_t want = picture.At(sx + i, sy + j);
            const uint32_t got = shown.At(px, py);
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
