/*
 * Finds dialogs of the running process by enumerating windows, drives their controls with messages
 * and reads their pixels through GDI. FindDialog hands a Search to Visit through EnumWindows, and
 * FindOwnedDialog adds an owner test to it. Both look once and return, so a caller that expects a
 * dialog to appear wraps them in WaitFor. Screenshot gets its pixels through PixelsOf, and SaveBmp
 * writes such pixels to a file.
 */
#include "DialogUser.h"

#include <chrono>
#include <cstdio>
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
    // Points at the caller's function, which stays alive because EnumWindows returns only when the
    // enumeration is over.
    const std::function<bool(HWND)>* accept;
    HWND found = nullptr;
};

// TRUE goes on to the next window and FALSE stops, so the first match is the one kept. "#32770" is
// the system's class name for dialogs.
BOOL CALLBACK Visit(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (process != GetCurrentProcessId() || window == search->besides || !IsWindowVisible(window) ||
        std::wstring(name) != L"#32770")
        return TRUE;
    // An empty std::function tests as false and lets any dialog through; calling it would throw.
    if (*search->accept && !(*search->accept)(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// EnumChildWindows also descends into nested children, so an edit inside a combo box is found; the
// first visible one wins.
BOOL CALLBACK FindEdit(HWND window, LPARAM data) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"Edit" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND FindDialog(const std::function<bool(HWND)>& accept, HWND besides) {
    Search search{besides, &accept};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindOwnedDialog(HWND owner, const std::function<bool(HWND)>& accept, HWND besides) {
    return FindDialog(
        [&](HWND window) {
            return GetWindow(window, GW_OWNER) == owner && (!accept || accept(window));
        },
        besides);
}

std::wstring ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // The extra character is room for the terminator, and the resize cuts the string to the count
    // copied: "Ready" gets 5 + 1 = 6 characters and keeps 5. A missing control gives an empty
    // string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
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
    // Sent, so that the text is in place, and path no longer needed, before the OK command is
    // posted. Posting that command lets this return without waiting for the dialog to act on it.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
}

Pixels PixelsOf(HDC dc, HBITMAP bitmap, int width, int height) {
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
    // The fourth byte of a 32-bit BI_RGB pixel has no defined value, so it is cleared to let
    // pixels be compared as whole numbers.
    for (uint32_t& p : pixels.data)
        p &= 0x00FFFFFF;
    return pixels;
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
    // The source is the screen itself, so whatever covers the window is in the picture too.
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // GetDIBits requires a bitmap that is not selected into a device context.
    SelectObject(memory, old);
    Pixels pixels = PixelsOf(memory, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

bool SaveBmp(const Pixels& pixels, const std::wstring& path) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const int rowBytes = (pixels.width * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = pixels.width;
    info.biHeight = pixels.height; // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rowBytes) * pixels.height;
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr)
        return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info, sizeof info, 1, out) == 1;
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes), 0);
    // The positive biHeight means the last row comes first. Each pixel goes out as blue, green,
    // red, so 0x00112233 becomes 33 22 11; the padding stays zero from the row's construction.
    for (int y = pixels.height - 1; ok && y >= 0; --y) {
        for (int x = 0; x < pixels.width; ++x) {
            const uint32_t p = pixels.At(x, y);
            row[3 * x] = static_cast<unsigned char>(p);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p >> 16);
        }
        ok = std::fwrite(row.data(), row.size(), 1, out) == 1;
    }
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts because buffered data may fail to reach the disk only here.
    return std::fclose(out) == 0 && ok;
}
