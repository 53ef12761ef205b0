#include "cli/CliPaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/FileOpen.h"
#include "common/PublicFunc.h"

// Windows spells names in UTF-16 and the command line gave them as UTF-8; a
// narrow path there would be read in the ANSI code page.
std::filesystem::path PathFromBytes(const std::string& bytes) {
#if defined(_WIN32)
    return std::filesystem::path(Utf8ToWide(bytes));
#else
    return std::filesystem::path(bytes);
#endif
}

std::string PathBytes(const std::filesystem::path& p) {
#if defined(_WIN32)
    return WideToUtf8(p.wstring());
#else
    return p.string();
#endif
}

std::string TidyPath(const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(PathFromBytes(bytes), ec);
    if (ec)
        p = PathFromBytes(bytes);
    fs::path out;
    for (const fs::path& part : p) {
        const fs::path::string_type s = part.native();
        if (s.empty() || (s.size() == 1 && s[0] == '.'))
            continue;
        out /= part;
    }
    return PathBytes(out);
}

// On Windows the backslash is the separator that every path shows; elsewhere it is
// an ordinary character of a name, escaped so that it cannot be read as an escape.
#if defined(_WIN32)
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

std::string ShownPath(const std::string& bytes) {
    // Going through the wide form shows exactly which bytes are not UTF-8.
    const std::wstring wide = PathBytesToWide(bytes);
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        char esc[8];
        // A character beyond the BMP is two UTF-16 units on Windows: shown as one.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() &&
            wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            out += WideToUtf8(std::wstring_view(&wide[i], 2));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c - 0xDC00));
            out += esc;
        } else if (c == L'\n') {
            out += "\\n";
        } else if (c == L'\t') {
            out += "\\t";
        } else if (c == L'\\' && !kBackslashSeparates) {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c));
            out += esc;
        } else {
            out += WideToUtf8(std::wstring_view(&c, 1));
        }
    }
    return out;
}

std::string ImageFileProblem(const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path p = PathFromBytes(bytes);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!ec && fs::is_directory(st))
        return "it is a directory, not a firmware image";
    // A pipe or a device would never end or never be a whole image; opening
    // a pipe may even block.
    if (!ec && !fs::is_regular_file(st))
        return "it is not a regular file";
    errno = 0;
    FILE* f = OpenFile(bytes, "rb");
    if (f == nullptr)
        return errno != 0 ? std::strerror(errno) : (ec ? ec.message() : "it cannot be opened");
    std::fclose(f);
    return {};
}
