#include "core/GamepadDrives.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick {

namespace {

// One UTF-16 unit of a UTF-8 text, with the bytes of the character it belongs to (the two units
// of a surrogate pair share them).
struct Utf16Unit {
    char16_t cUnit;
    size_t nByteOffset;
    size_t nByteLength;
};

// nullopt for text that is not UTF-8.
std::optional<std::vector<Utf16Unit>> SplitUtf16Units(std::string_view str) {
    std::vector<Utf16Unit> units;
    size_t i = 0;
    while (i < str.size()) {
        const auto c0 = static_cast<unsigned char>(str[i]);
        size_t nLength = 0;
        char32_t cp = 0;
        if (c0 < 0x80) {
            nLength = 1;
            cp = c0;
        } else if ((c0 & 0xE0) == 0xC0) {
            nLength = 2;
            cp = c0 & 0x1F;
        } else if ((c0 & 0xF0) == 0xE0) {
            nLength = 3;
            cp = c0 & 0x0F;
        } else if ((c0 & 0xF8) == 0xF0) {
            nLength = 4;
            cp = c0 & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + nLength > str.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < nLength; ++k) {
            const auto c = static_cast<unsigned char>(str[i + k]);
            if ((c & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms (C1 96 for 'V'), surrogates and what lies past U+10FFFF are no UTF-8.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[nLength] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        if (cp > 0xFFFF) {
            const char32_t nOffset = cp - 0x10000;
            units.push_back({static_cast<char16_t>(0xD800 + (nOffset >> 10)), i, nLength});
            units.push_back({static_cast<char16_t>(0xDC00 + (nOffset & 0x3FF)), i, nLength});
        } else {
            units.push_back({static_cast<char16_t>(cp), i, nLength});
        }
        i += nLength;
    }
    return units;
}

uint8_t LowByte(char16_t cUnit) {
    return static_cast<uint8_t>(cUnit & 0xFF);
}

} // namespace

// The gamepad's boot loader is matched the way it always was: by the low byte of the first and
// third UTF-16 units of the label, so U+0156 passes for 'V' and a surrogate ending in 0x5F for '_'.
bool IsGamepadLabel(std::string_view strLabel) {
    const auto units = SplitUtf16Units(strLabel);
    return units && units->size() == 5 && LowByte((*units)[0].cUnit) == 'V' &&
           LowByte((*units)[2].cUnit) == '_';
}

// The character that holds the third unit becomes '.'; half a surrogate pair cannot be shown.
std::string GamepadVersionText(std::string_view strLabel) {
    const auto units = SplitUtf16Units(strLabel);
    if (!units || units->size() < 3) {
        return std::string(strLabel);
    }
    const Utf16Unit& third = (*units)[2];
    std::string str(strLabel.substr(0, third.nByteOffset));
    str += '.';
    str += strLabel.substr(third.nByteOffset + third.nByteLength);
    return str;
}

} // namespace tarnwick
