#include "MakeImageArgs.h"

#include <cstdlib>

namespace sim {

const char* const kMakeImageUsage =
    "Usage: make-firmware-image [OPTION]... OUTPUT.dat\n"
    "Write a receiver firmware image (*.dat) for update and update-cli, valid or broken.\n"
    "\n"
    "Options:\n"
    "  --section ADDRESS:LENGTH  add a section (numbers decimal or 0x hex); repeatable.\n"
    "                            Without one: a single section of 4096 bytes.\n"
    "  --image-version X.YY      version of every section (default 1.05);\n"
    "                            also accepted as --version X.YY\n"
    "  --beta N                  beta number (default 0: a release)\n"
    "  --stray N                 N stray bytes after the last section\n"
    "  --short-header N          the first N (< 28) bytes of one more header at the end\n"
    "  --seed N                  varies the data bytes\n"
    "  --help                    show this help and exit\n"
    "  --version                 (alone) show the program's version and exit\n";

namespace {

bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // Decimal, or hexadecimal after 0x; a leading 0 does not mean octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    return end != nullptr && *end == '\0' && value <= max;
}

// "1.05" -> 105; at most two decimals.
bool ParseVersion(const std::string& text, uint32_t& hundredths) {
    const std::size_t dot = text.find('.');
    unsigned long long whole = 0, frac = 0;
    const std::string wholeText = text.substr(0, dot);
    if (wholeText.empty() || wholeText.size() > 3 ||
        wholeText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    whole = std::strtoull(wholeText.c_str(), nullptr, 10);
    if (dot != std::string::npos) {
        std::string fracText = text.substr(dot + 1);
        if (fracText.empty() || fracText.size() > 2 ||
            fracText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        if (fracText.size() == 1)
            fracText += '0';
        frac = std::strtoull(fracText.c_str(), nullptr, 10);
    }
    const unsigned long long v = whole * 100 + frac;
    if (v > 0xFFFF)
        return false;
    hundredths = static_cast<uint32_t>(v);
    return true;
}

} // namespace

bool ParseMakeImageArgs(const std::vector<std::string>& args, MakeImageRequest& out,
                        std::string& error) {
    struct Section {
        uint32_t address, length;
    };
    std::vector<Section> sections;
    uint32_t hundredths = 105;
    unsigned long long beta = 0, stray = 0, shortHeader = 0, seed = 1;
    bool haveShortHeader = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--section") {
            if (!value(v))
                return false;
            const std::size_t colon = v.find(':');
            unsigned long long address = 0, length = 0;
            if (colon == std::string::npos ||
                !ParseNumber(v.substr(0, colon), 0xFFFFFFFF, address) ||
                !ParseNumber(v.substr(colon + 1), 0x7FFFFFFF, length)) {
                error = "bad section \"" + v + "\" (want ADDRESS:LENGTH)";
                return false;
            }
            sections.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(length)});
        } else if (a == "--image-version" || a == "--version") {
            if (!value(v))
                return false;
            if (!ParseVersion(v, hundredths)) {
                error = "bad version \"" + v + "\" (want e.g. 1.05)";
                return false;
            }
        } else if (a == "--beta" || a == "--stray" || a == "--short-header" || a == "--seed") {
            if (!value(v))
                return false;
            unsigned long long n = 0;
            const unsigned long long max = a == "--beta"           ? 255
                                           : a == "--short-header" ? 27
                                           : a == "--stray"        ? 0xFFFFFF
                                                                   : 0xFFFFFFFF;
            if (!ParseNumber(v, max, n)) {
                error = "bad value \"" + v + "\" for " + a;
                return false;
            }
            if (a == "--beta")
                beta = n;
            else if (a == "--stray")
                stray = n;
            else if (a == "--seed")
                seed = n;
            else {
                shortHeader = n;
                haveShortHeader = true;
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
    if (sections.empty())
        sections.push_back({ImageBuilder::kFirstAddress, 4096});

    ImageBuilder b;
    b.Seed(static_cast<uint32_t>(seed));
    for (const Section& s : sections)
        b.AddSection(s.address, s.length, VersionWord(hundredths, static_cast<uint32_t>(beta)));
    if (stray != 0)
        b.StrayTail(static_cast<std::size_t>(stray));
    if (haveShortHeader)
        b.ShortHeader(static_cast<std::size_t>(shortHeader));
    out.builder = std::move(b);
    return true;
}

} // namespace sim
