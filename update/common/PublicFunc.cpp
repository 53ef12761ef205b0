/*
 * Converts between wide text and bytes in two ways. WideToUtf8 and Utf8ToWide are for text and put
 * '?' where something cannot be converted. PathBytesToWide and WideToPathBytes are for file names
 * and carry stray bytes through as escape values, so that the name comes back unchanged.
 * WideToAnsiStatic returns a narrow name in a buffer of its own per thread, and an empty string
 * when it refuses.
 */
#include "common/PublicFunc.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// Includes the terminating zero, so the longest name has 1023 bytes.
constexpr std::size_t kAnsiBufferSize = 1024;

// Appends the UTF-8 form of one code point; returns its length.
std::size_t EncodeUtf8(char32_t c, char out[4]) {
    // Surrogates have no UTF-8 form. Unpaired halves and the stray-byte escapes both end up here
    // as '?'.
    if (c >= 0xD800 && c <= 0xDFFF)
        c = U'?';
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x110000) {
        out[0] = static_cast<char>(0xF0 | (c >> 18));
        out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    out[0] = '?';
    return 1;
}

constexpr char32_t kEscapeBase = 0xDC00; // stray byte b <-> U+DC00 + b (b >= 0x80)

// Decodes one well-formed, shortest-form UTF-8 sequence at s[i]; 0 when the
// byte there does not start one.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* out) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    char32_t c;
    // The smallest code point that needs this length; a smaller result means an overlong form.
    char32_t least;
    if (b < 0x80) {
        *out = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, extra = 1, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, extra = 2, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07, extra = 3, least = 0x10000;
    } else {
        return 0;
    }
    // The last byte needed is s[i + extra], so that index must lie inside the text.
    if (i + extra >= s.size())
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (cont & 0x3F);
    }
    // Bytes C0 AF would give 0x2F, below 0x80, and are refused as overlong. Surrogates must be
    // refused too: ED B2 80 would decode to U+DC80, the very value that stands for the stray byte
    // 80, and the way back would yield one byte instead of three.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *out = c;
    return extra + 1;
}

// Where wchar_t has 16 bits, a code point from 0x10000 up becomes two units: U+1F600 less 0x10000
// is 0xF600, which gives D83D and DE00.
void AppendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

} // namespace

// The name "caf" followed by the lone byte E9 ends in U+DCE9, which WideToPathBytes turns back
// into E9.
std::wstring PathBytesToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(bytes, i, &c);
        if (n == 0) {
            AppendWide(out, kEscapeBase + static_cast<unsigned char>(bytes[i]));
            // Only one byte is escaped before decoding resumes, so a valid sequence right after a
            // bad byte is still recognized.
            ++i;
            continue;
        }
        AppendWide(out, c);
        i += n;
    }
    return out;
}

// The inverse of PathBytesToWide. Escapes become their single byte again and the rest goes through
// WideToUtf8 piece by piece.
std::string WideToPathBytes(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = static_cast<char32_t>(s[i]);
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += static_cast<char>(c - kEscapeBase);
            continue;
        }
        // With 16-bit wchar_t a high surrogate is passed on together with the next unit, and the
        // index then skips both. Looked at alone, a low half between DC80 and DCFF would be taken
        // for an escaped byte.
        out += WideToUtf8(s.substr(
            i, 1 + (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())));
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size())
            ++i;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = static_cast<char32_t>(s[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: join surrogate pairs.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                char32_t low = static_cast<char32_t>(s[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        char bytes[4];
        // EncodeUtf8 fills the array while the arguments are evaluated, before append reads it.
        out.append(bytes, EncodeUtf8(c, bytes));
    }
    return out;
}

// Never fails: input that is not well formed leaves '?' in the result, so the original bytes
// cannot be recovered from it. File names that must survive go through PathBytesToWide.
std::wstring Utf8ToWide(std::string_view s) {
    std::wstring out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c;
        std::size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out += L'?';
            ++i;
            continue;
        }
        // One '?' stands for the rest of the text, and the conversion ends.
        if (i + extra >= s.size()) { // cut short at the end
            out += L'?';
            break;
        }
        bool valid = true;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char cont = static_cast<unsigned char>(s[i + k]);
            if ((cont & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        if (!valid) {
            out += L'?';
            // Moves on by one byte only, so the byte that broke the sequence is read again as a
            // possible start.
            ++i;
            continue;
        }
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                c -= 0x10000;
                out += static_cast<wchar_t>(0xD800 + (c >> 10));
                out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
                // The continue skips the common step at the end of the loop, so the index must
                // advance here.
                i += extra + 1;
                continue;
            }
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

#if defined(_WIN32)

// The C runtime's narrow file functions take the ANSI code page here; a
// character it lacks becomes its default character, and the open then fails.
const char* WideToAnsiStatic(const wchar_t* s) {
    // The returned pointer holds until the same thread calls again; the next call overwrites the
    // text.
    thread_local char buffer[kAnsiBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    if (s == nullptr)
        return buffer;
    // A length of -1 makes the count include the terminating zero, so it compares directly with
    // the buffer size.
    const int needed = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || static_cast<std::size_t>(needed) > sizeof buffer)
        return buffer; // refused: empty
    WideCharToMultiByte(CP_ACP, 0, s, -1, buffer, needed, nullptr, nullptr);
    return buffer;
}

#else

// Narrow names here are the path bytes themselves, so escaped stray bytes are restored. The result
// lives in the thread's buffer until its next call.
const char* WideToAnsiStatic(const wchar_t* s) {
    thread_local char buffer[kAnsiBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    if (s == nullptr)
        return buffer;
    std::string narrow = WideToPathBytes(s);
    // A name that is too long is refused whole, as a shortened one could name a different file.
    if (narrow.size() + 1 > sizeof buffer)
        return buffer; // refused: empty
    // No terminator is copied; the memset above has already put a zero after the last byte.
    std::memcpy(buffer, narrow.data(), narrow.size());
    return buffer;
}

#endif
