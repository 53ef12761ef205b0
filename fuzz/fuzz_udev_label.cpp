// Arbitrary text as a udev ID_FS_LABEL_ENC value, as libudev hands it over: decoding it and
// applying the gamepad label rule must never fail; any bytes escaped the way udev escapes them
// decode back to themselves.
#include "linux/LinuxGamepadDrives.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace tarnwick;
    const std::string_view value(reinterpret_cast<const char*>(pData), nSize);
    const std::string strLabel = DecodeUdevEncoded(value);
    if (strLabel.size() > value.size()) {
        std::abort();
    }
    const auto volume =
        VolumeFromUdev({{"ID_FS_TYPE", "vfat"}, {"ID_FS_LABEL_ENC", std::string(value)}});
    if (!volume || volume->label != strLabel) {
        std::abort();
    }
    if (IsGamepadLabel(strLabel) && GamepadVersionText(strLabel).size() > strLabel.size()) {
        std::abort();
    }

    std::string strEncoded;
    for (const char c : value) {
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == ' ') {
            char szEscape[5];
            std::snprintf(szEscape, sizeof szEscape, "\\x%02x", static_cast<unsigned char>(c));
            strEncoded += szEscape;
        } else {
            strEncoded.push_back(c);
        }
    }
    if (DecodeUdevEncoded(strEncoded) != value) {
        std::abort();
    }
    return 0;
}
