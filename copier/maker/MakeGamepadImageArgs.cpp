#include "MakeGamepadImageArgs.h"

#include <cstdlib>

namespace tarnwick {

namespace {

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 12)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= max;
}

// "1.05" -> 1 and 5, "2.123" -> 2 and 123: the two bytes the image carries.
bool ParseImageVersion(const std::string& text, uint8_t& major, uint8_t& minor) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    unsigned long long a = 0, b = 0;
    if (!ParseUnsigned(text.substr(0, dot), 255, a) || !ParseUnsigned(text.substr(dot + 1), 255, b))
        return false;
    major = static_cast<uint8_t>(a);
    minor = static_cast<uint8_t>(b);
    return true;
}

} // namespace

std::string MakeGamepadImageUsage() {
    std::string kinds;
    for (GamepadImageDefect d : AllDefects())
        kinds += std::string(kinds.empty() ? "" : ", ") + DefectName(d);
    return "Usage: make-gamepad-image [OPTION]... OUTPUT.dat\n"
           "Write a gamepad firmware image that Tarnwick accepts, or with --invalid one that it\n"
           "rejects in the given way.\n"
           "\n"
           "Options:\n"
           "  --image-version MAJOR.MINOR  version in the info block, each 0..255; 1.05 shows\n"
           "                               as V1.05 (default 1.05)\n"
           "  --size N                     file length in bytes (default 32768)\n"
           "  --marker-a 0|,               marker A (default 0)\n"
           "  --info-at N|R                info block at 0x4E00 (N, default) or 0x5200 (R)\n"
           "  --tag XXXX                   the four-character tag (default VGP1)\n"
           "  --seed N                     varies the bytes the check does not read\n"
           "  --invalid KIND               break the image in one way: " +
           kinds +
           "\n"
           "  --help                       show this help and exit\n"
           "  --version                    show the program's version and exit\n"
           "\n"
           "The last line of output gives the version and CRC-32 that Tarnwick shows, or the\n"
           "error code it reports.\n";
}

bool ParseMakeGamepadImageArgs(const std::vector<std::string>& args, MakeGamepadImageRequest& out,
                               std::string& error) {
    // --help and --version answer whatever else is on the line.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            out.action = MakeGamepadImageRequest::Action::Help;
            return true;
        }
        if (a == "--version") {
            out.action = MakeGamepadImageRequest::Action::Version;
            return true;
        }
    }
    GamepadImageRecipe& recipe = out.recipe;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--image-version" || a == "--size" || a == "--marker-a" ||
                                a == "--info-at" || a == "--tag" || a == "--seed" ||
                                a == "--invalid";
        if (takesValue) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& v = args[++i];
            unsigned long long n = 0;
            bool ok = true;
            if (a == "--image-version") {
                ok = ParseImageVersion(v, recipe.major, recipe.minor);
            } else if (a == "--size") {
                ok = ParseUnsigned(v, 0xFFFFFFFF, n);
                recipe.length = static_cast<std::size_t>(n);
            } else if (a == "--marker-a") {
                ok = v == "0" || v == ",";
                recipe.markerA = ok ? static_cast<uint8_t>(v[0]) : recipe.markerA;
            } else if (a == "--info-at") {
                ok = v == "N" || v == "R";
                recipe.markerB = ok ? static_cast<uint8_t>(v[0]) : recipe.markerB;
            } else if (a == "--tag") {
                ok = v.size() == 4;
                for (std::size_t k = 0; ok && k < 4; ++k)
                    recipe.tag[k] = v[k];
            } else if (a == "--seed") {
                ok = ParseUnsigned(v, 0xFFFFFFFF, n);
                recipe.seed = static_cast<uint32_t>(n);
            } else {
                const auto defect = DefectFromName(v);
                ok = defect.has_value() && *defect != GamepadImageDefect::None;
                recipe.defect = ok ? *defect : recipe.defect;
            }
            if (!ok) {
                error = "bad value \"" + v + "\" for " + a;
                return false;
            }
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (out.outputPath.empty()) {
            out.outputPath = a;
        } else {
            error = "more than one output file";
            return false;
        }
    }
    if (out.outputPath.empty()) {
        error = "no output file";
        return false;
    }
    error = GamepadImageRecipeError(recipe);
    return error.empty();
}

} // namespace tarnwick
