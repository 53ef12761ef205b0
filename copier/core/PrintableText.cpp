/*
 * Walks a byte string once, copying printable ASCII and well-formed UTF-8 through and writing the
 * rest as escapes. The walk deals with newline, tab, backslash and the ASCII controls itself, and
 * asks the sequence helper about what remains. A length from the helper moves the walk past the
 * whole character; 0 makes it escape a single byte.
 */
#include "core/PrintableText.h"

#include "core/FileNames.h"

#include <cstdio>

namespace tarnwick {

namespace {

// The length of the UTF-8 sequence that starts at i, or 0 when the bytes there are none.
size_t Utf8SequenceLength(std::string_view bytes, size_t i) {
    const auto c0 = static_cast<unsigned char>(bytes[i]);
    size_t nLength = 0;
    char32_t cp = 0;
    if (c0 < 0x80) {
        return 1;
    } else if (c0 >= 0xC2 && c0 <= 0xDF) {
        // C0 and C1 could only begin overlong forms of ASCII, so starting at C2 spares two-byte
        // sequences the overlong test below.
        nLength = 2;
        cp = c0 & 0x1F;
    } else if ((c0 & 0xF0) == 0xE0) {
        nLength = 3;
        cp = c0 & 0x0F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        nLength = 4;
        cp = c0 & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads nLength bytes without looking at the end of the text.
    if (i + nLength > bytes.size()) {
        return 0;
    }
    for (size_t k = 1; k < nLength; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool bOverlong = (nLength == 3 && cp < 0x800) || (nLength == 4 && cp < 0x10000);
    if (bOverlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    // C1 controls (U+0080..U+009F) steer terminals as much as the C0 ones.
    if (cp >= 0x80 && cp <= 0x9F) {
        // Both bytes end up escaped: C2 9B gives \xC2\x9B, since 9B cannot start a sequence
        // either.
        return 0;
    }
    return nLength;
}

void AppendHex(std::string& out, unsigned char c) {
    char szEscape[5];
    std::snprintf(szEscape, sizeof szEscape, "\\x%02X", static_cast<unsigned>(c));
    out += szEscape;
}

} // namespace

std::string PrintableText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            if (BackslashSeparatesFolders()) {
                out += '\\'; // the separator of every Windows path
            } else {
                out += "\\\\";
            }
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
        } else if (const size_t nLength = Utf8SequenceLength(bytes, i); nLength > 0) {
            out.append(bytes.substr(i, nLength));
            i += nLength;
            continue;
        } else {
            // Only this byte is consumed, so text after a broken sequence survives: E2 41 gives
            // \xE2 and then A.
            AppendHex(out, c);
        }
        ++i;
    }
    return out;
}

} // namespace tarnwick
