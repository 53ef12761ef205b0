/*
 * Reads the command line into a request and writes the help text. CLI11 only collects the option
 * values as text; they are then checked one by one, so that an error can quote the value as typed.
 * Options that were not given leave the recipe's defaults alone. The recipe as a whole is judged
 * last, since the permitted length depends on other options. After a false return the request may
 * be partly filled and is not to be used.
 */
#include "maker/MakeGamepadImageArgs.h"

#include <cstdlib>

#include "core/OptionParse.h"

namespace tarnwick {

namespace {

// Digits only, because strtoull would also take leading spaces and a sign, and would wrap "-1" to
// a huge number. Twelve digits at most keep the value far below the 64-bit limit, so the
// conversion cannot overflow. value is also set when it exceeds max, so it counts only after a
// true return.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 12)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return value <= max;
}

// "1.05" -> 1 and 5, "2.123" -> 2 and 123: the two bytes the image carries.
bool ParseImageVersion(const std::string& text, uint8_t& major, uint8_t& minor) {
    // The split is at the first dot, so "1.2.3" leaves "2.3" for the minor part and is refused, as
    // is "1." with its empty one. The minor part is a plain number, not a fraction: "1.5" and
    // "1.05" both give 5.
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return false;
    unsigned long long a = 0, b = 0;
    if (!ParseUnsigned(text.substr(0, dot), 255, a) || !ParseUnsigned(text.substr(dot + 1), 255, b))
        return false;
    // Both parts are known to be good before either output is touched, and the limit of 255 makes
    // the casts lossless.
    major = static_cast<uint8_t>(a);
    minor = static_cast<uint8_t>(b);
    return true;
}

} // namespace

// The list of kinds comes from AllDefects, so a new row in the defect table shows up here without
// a change to the text.
std::string MakeGamepadImageUsage(const std::string& programName) {
    // The kinds wrap under their option's text.
    const std::string indent(34, ' ');
    std::string kinds = indent;
    std::size_t lineStart = 0;
    for (GamepadImageDefect d : AllDefects()) {
        const std::string name = std::string(DefectName(d)) + ",";
        // The 1 is the space before the name, and the name already carries its comma. The indent
        // and the first four kinds take 76 columns; "marker-b," would bring the line to 86, so it
        // starts the next one.
        if (kinds.size() - lineStart + 1 + name.size() > 80) {
            kinds += "\n";
            // Taken after the line break and before the indent, so the indent counts towards the
            // 80 columns and the break does not.
            lineStart = kinds.size();
            kinds += indent;
        }
        kinds += " " + name;
    }
    // The comma after the last kind becomes the line's end.
    kinds.back() = '\n';
    return "Usage: " + programName +
           " [OPTION]... OUTPUT.dat\n"
           "Write a gamepad firmware image that Tarnwick accepts, or with --invalid one\n"
           "that it rejects in the given way.\n"
           "\n"
           "Options:\n"
           "      --image-version MAJOR.MINOR  version in the info block, each 0..255;\n"
           "                                   1.05 shows as V1.05 (default 1.05)\n"
           "      --size N                     file length in bytes (default 32768)\n"
           "      --marker-a 0|,               marker A (default 0)\n"
           "      --info-at N|R                info block at 0x4E00 (N, default) or\n"
           "                                   0x5200 (R)\n"
           "      --tag XXXX                   the four-character tag (default VGP1)\n"
           "      --seed N                     varies the bytes the check does not read\n"
           "      --invalid KIND               break the image in one way, KIND one of:\n" +
           kinds +
           "  -h, --help                       show this help and exit\n"
           "      --version                    show the program's version and exit\n"
           "\n"
           "The last line of output gives the version and CRC-32 that Tarnwick shows, or\n"
           "the error code it reports.\n";
}

bool ParseMakeGamepadImageArgs(const std::vector<std::string>& args, MakeGamepadImageRequest& out,
                               std::string& error) {
    CLI::App app;
    options::Prepare(app);
    bool help = false;
    bool version = false;
    std::string versionText, sizeText, markerA, infoAt, tag, seedText, invalid;
    // Collecting every positional argument lets a second output file get its own message further
    // down.
    std::vector<std::string> outputs;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("--image-version", versionText);
    app.add_option("--size", sizeText);
    app.add_option("--marker-a", markerA);
    app.add_option("--info-at", infoAt);
    app.add_option("--tag", tag);
    app.add_option("--seed", seedText);
    app.add_option("--invalid", invalid);
    app.add_option("output", outputs);
    error = options::Parse(app, args);
    // --help and --version answer whatever else is on the line.
    if (help || version) {
        out.action =
            help ? MakeGamepadImageRequest::Action::Help : MakeGamepadImageRequest::Action::Version;
        // A parse error elsewhere on the line is discarded here, so "--help --size" still shows
        // the help. With both flags set, help wins.
        error.clear();
        return true;
    }
    if (!error.empty())
        return false;

    GamepadImageRecipe& recipe = out.recipe;
    // Asks whether the option occurred, not whether its text is empty, so that an empty value is
    // refused rather than taken for a missing option.
    auto given = [&app](const char* name) { return app.count(name) > 0; };
    auto bad = [&error](const std::string& v, const char* name) {
        error = "bad value \"" + v + "\" for " + name;
        return false;
    };
    unsigned long long n = 0;
    if (given("--image-version") && !ParseImageVersion(versionText, recipe.major, recipe.minor))
        return bad(versionText, "--image-version");
    if (given("--size")) {
        // This only keeps the number within 32 bits; the real limits are applied by
        // GamepadImageRecipeError at the end.
        if (!ParseUnsigned(sizeText, 0xFFFFFFFF, n))
            return bad(sizeText, "--size");
        recipe.length = static_cast<std::size_t>(n);
    }
    if (given("--marker-a")) {
        if (markerA != "0" && markerA != ",")
            return bad(markerA, "--marker-a");
        recipe.markerA = static_cast<uint8_t>(markerA[0]);
    }
    if (given("--info-at")) {
        if (infoAt != "N" && infoAt != "R")
            return bad(infoAt, "--info-at");
        recipe.markerB = static_cast<uint8_t>(infoAt[0]);
    }
    if (given("--tag")) {
        // Counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two of the
        // four.
        if (tag.size() != 4)
            return bad(tag, "--tag");
        for (std::size_t k = 0; k < 4; ++k)
            recipe.tag[k] = tag[k];
    }
    if (given("--seed")) {
        if (!ParseUnsigned(seedText, 0xFFFFFFFF, n))
            return bad(seedText, "--seed");
        recipe.seed = static_cast<uint32_t>(n);
    }
    if (given("--invalid")) {
        const auto defect = DefectFromName(invalid);
        // "none" is a name in the table but no way to break an image, so it is refused like an
        // unknown kind.
        if (!defect.has_value() || *defect == GamepadImageDefect::None)
            return bad(invalid, "--invalid");
        recipe.defect = *defect;
    }
    if (outputs.size() > 1) {
        error = "more than one output file";
        return false;
    }
    if (outputs.empty()) {
        error = "no output file";
        return false;
    }
    out.outputPath = outputs[0];
    // Has to follow all the options: --info-at moves the lower limit, and with a length defect
    // such as too-short the value of --size is not looked at. An empty message means success.
    error = GamepadImageRecipeError(recipe);
    return error.empty();
}

} // namespace tarnwick
