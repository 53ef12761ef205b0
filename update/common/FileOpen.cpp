/*
 * Opens files by byte or wide name, through _wfopen on Windows and fopen elsewhere.
 */
#include "common/FileOpen.h"

#include <cerrno>

#include "common/PublicFunc.h"

#if defined(_WIN32)

namespace {

// Widens char by char, which is enough for the ASCII letters of a mode.
std::wstring WideMode(const char* mode) {
    return std::wstring(mode, mode + std::char_traits<char>::length(mode));
}

} // namespace

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Utf8ToWide(path).c_str(), WideMode(mode).c_str());
}

std::FILE* OpenFile(const std::wstring& path, const char* mode) {
    return _wfopen(path.c_str(), WideMode(mode).c_str());
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::FILE* OpenFile(const std::wstring& path, const char* mode) {
    const char* bytes = WideToAnsiStatic(path.c_str());
    // An empty result means a refused or empty name; errno is set here because the conversion does
    // not set it.
    if (bytes[0] == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(bytes, mode);
}

#endif
