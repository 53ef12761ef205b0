#include "engine/FirmwareImage.h"

#include <charconv>
#include <initializer_list>

#include "res/Language.h"
#include "res/resource.h"

uint32_t g_TotalLength = 0;
uint32_t g_bATSection = 0;

namespace {

// Version word: bits 0..15 the version times 100, bits 16..23 the beta number.
uint32_t BetaNumber(uint32_t version) {
    return (version >> 16) & 0xFF;
}

// The division is done in single precision, as the receiver's tools always did.
double Hundredths(uint32_t value) {
    return static_cast<double>(static_cast<float>(value) / 100.0f);
}

// One number for a version text, or a text written in place of a number.
struct FormatArg {
    FormatArg(double v) : value(v) {}
    FormatArg(int v) : value(v), isInt(true) {}
    FormatArg(const wchar_t* t) : text(t) {}
    double value = 0;
    bool isInt = false;
    const wchar_t* text = nullptr;
};

// A version text as printf would write it in the C locale, whatever locale the
// C library was given (a window toolkit sets it from the environment, and a
// comma there would make "V1,05"). Knows the conversions the version texts
// use: %d, %f with a precision, and %%.
std::wstring Format(const std::wstring& fmt, std::initializer_list<FormatArg> args) {
    std::wstring out;
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != L'%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        if (fmt[i + 1] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int precision = 6;
        while (j < fmt.size() && fmt[j] >= L'0' && fmt[j] <= L'9')
            ++j; // flags and width: none of the texts pads
        if (j < fmt.size() && fmt[j] == L'.') {
            precision = 0;
            for (++j; j < fmt.size() && fmt[j] >= L'0' && fmt[j] <= L'9'; ++j)
                precision = precision * 10 + (fmt[j] - L'0');
        }
        if (j == fmt.size() || (fmt[j] != L'f' && fmt[j] != L'd')) {
            out.append(fmt, i, j - i);
            i = j - 1;
            continue;
        }
        const FormatArg arg = next != args.end() ? *next++ : FormatArg(0);
        if (arg.text != nullptr) {
            out += arg.text;
            i = j;
            continue;
        }
        char text[64];
        std::to_chars_result r;
        if (fmt[j] == L'd')
            r = std::to_chars(text, text + sizeof text,
                              arg.isInt ? static_cast<int>(arg.value) : 0);
        else
            r = std::to_chars(text, text + sizeof text, arg.isInt ? 0.0 : arg.value,
                              std::chars_format::fixed, precision);
        if (r.ec == std::errc())
            out.append(text, r.ptr);
        i = j;
    }
    return out;
}

} // namespace

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::wstring FormatDeviceVersion(uint32_t version) {
    if (version == VERSION_UNREADABLE)
        return L"?";
    const uint32_t beta = BetaNumber(version);
    if (beta != 0)
        return Format(L"V%0.2f  Beta%d", {Hundredths(version & 0xFFFF), static_cast<int>(beta)});
    return Format(L"V%0.2f", {Hundredths(version & 0xFFFF)});
}

std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion) {
    return FormatFileVersionPrompt(word0, currentVersion,
                                   [](int n) { return ::LoadLangString(n); });
}

std::wstring FormatFileVersionPrompt(uint32_t word0, uint32_t currentVersion,
                                     const std::function<std::wstring(int)>& load) {
    const uint32_t beta = BetaNumber(word0);
    if (beta != 0)
        return Format(load(IDS_NEW_VERSION_BETA),
                      {Hundredths(word0 & 0xFFFF), static_cast<int>(beta)});
    // Before the receiver has told its version (an image given at start is
    // taken as soon as the receiver is there) the current one is not known.
    const bool currentKnown =
        currentVersion != VERSION_UNKNOWN && currentVersion != VERSION_UNREADABLE;
    return Format(load(IDS_NEW_VERSION),
                  {Hundredths(word0), currentKnown ? FormatArg(Hundredths(currentVersion & 0xFFFF))
                                                   : FormatArg(L"?")});
}
