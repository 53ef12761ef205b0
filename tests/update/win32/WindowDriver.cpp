#include "WindowDriver.h"

#include <chrono>
#include <thread>

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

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

BOOL CALLBACK FindEdit(HWND window, LPARAM data) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"Edit" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

Pixels FromBitmap(HDC dc, HBITMAP bitmap, int width, int height) {
    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.data.resize(static_cast<std::size_t>(width) * height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, height, pixels.data.data(), &info, DIB_RGB_COLORS);
    for (uint32_t& p : pixels.data)
        p &= 0x00FFFFFF;
    return pixels;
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

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

void Click(HWND button) {
    PostMessageW(button, BM_CLICK, 0, 0);
}

bool ChooseFile(HWND fileDialog, const std::wstring& path) {
    HWND edit = nullptr;
    EnumChildWindows(fileDialog, &FindEdit, reinterpret_cast<LPARAM>(&edit));
    if (edit == nullptr)
        return false;
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

Pixels Screenshot(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int width = client.right;
    const int height = client.bottom;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    SelectObject(memory, old);
    Pixels pixels = FromBitmap(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

Pixels ResourcePicture(int id) {
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr)
        return {};
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC screen = GetDC(nullptr);
    Pixels pixels = FromBitmap(screen, bitmap, info.bmWidth, info.bmHeight);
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
