/*
 * Both directions call the system twice: once without a buffer to measure the result, then again
 * to fill a string of exactly that size.
 */
#include "windows/WinText.h"

#include <windows.h>

namespace tarnwick {

std::wstring WideFromUtf8(std::string_view str) {
    // The system calls treat a length of 0 as an error, so empty text is answered here.
    if (str.empty()) {
        return {};
    }
    const int nLength = static_cast<int>(str.size());
    const int nWide = ::MultiByteToWideChar(CP_UTF8, 0, str.data(), nLength, nullptr, 0);
    // The length passed in excludes any terminator, so none is counted; a failed measurement gives
    // an empty string.
    std::wstring wide(nWide > 0 ? static_cast<size_t>(nWide) : 0, L'\0');
    if (nWide > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, str.data(), nLength, wide.data(), nWide);
    }
    return wide;
}

std::string Utf8FromWide(std::wstring_view str) {
    if (str.empty()) {
        return {};
    }
    const int nLength = static_cast<int>(str.size());
    const int nBytes =
        ::WideCharToMultiByte(CP_UTF8, 0, str.data(), nLength, nullptr, 0, nullptr, nullptr);
    std::string narrow(nBytes > 0 ? static_cast<size_t>(nBytes) : 0, '\0');
    if (nBytes > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, str.data(), nLength, narrow.data(), nBytes, nullptr,
                              nullptr);
    }
    return narrow;
}

} // namespace tarnwick
