/*
 * Converts null-terminated paths between UTF-16 and UTF-8, measuring first and then converting
 * into a string of that size.
 */
#include "hid/windows/WinHidText.h"

#include <windows.h>

std::string PathToUtf8(const wchar_t* path) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: 1 is an empty path, 0 a failure, and both give an empty
    // string. "ab" measures 3 and is cut to 2 below.
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

std::wstring PathFromUtf8(const std::string& path) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 1)
        return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, out.data(), n);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}
