#include "CliPaths.h"

#include <cstdio>
#include <filesystem>

#include "PublicFunc.h"

std::string TidyPath(const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(bytes), ec);
    if (ec)
        p = fs::path(bytes);
    fs::path out;
    for (const fs::path& part : p) {
        const std::string s = part.string();
        if (s == "." || s.empty())
            continue;
        out /= part;
    }
    return out.string();
}

std::string ShownPath(const std::string& bytes) {
    // Going through the wide form shows exactly which bytes are not UTF-8.
    const std::wstring wide = PathBytesToWide(bytes);
    std::string out;
    for (wchar_t c : wide) {
        char esc[8];
        if (c >= 0xDC80 && c <= 0xDCFF) {
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(c - 0xDC00));
            out += esc;
        } else if (c == L'\n') {
            out += "\\n";
        } else if (c == L'\t') {
            out += "\\t";
        } else if (c == L'\\') {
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
