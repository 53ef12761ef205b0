/*
 * Turns the command line of the image maker into a MakeImageRequest. The option library first
 * collects values as plain text; they are then checked and converted here, so that each bad value
 * gets its own message. Sections, version and numbers go into local variables first, and the
 * builder is filled from them once every check has passed. A request for help ends the work early
 * and counts as success.
 */
#include "maker/MakeImageArgs.h"

#include <cstdlib>

#include "common/OptionParse.h"

namespace sim {

namespace {

bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    // strtoull would take a sign and wrap a negative number into a large positive one, so signs
    // are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // Decimal, or hexadecimal after 0x; a leading 0 does not mean octal.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // The whole text must be used up: "12k" stops at the k and fails, and so does a bare "0x",
    // which is read as decimal. A number too large for strtoull comes back as the largest unsigned
    // long long, which is above the limits passed in this file. Since value is written before the
    // check, it means something only on true.
    return end != nullptr && *end == '\0' && value <= max;
}

// "1.05" -> 105; at most two decimals.
bool ParseVersion(const std::string& text, uint32_t& hundredths) {
    // Without a dot, substr takes the whole text, so "2" is version 2.00 and gives 200.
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
        // A single decimal means tenths: "1.5" becomes "50" and gives 150, not 105.
        if (fracText.size() == 1)
            fracText += '0';
        frac = std::strtoull(fracText.c_str(), nullptr, 10);
    }
    const unsigned long long v = whole * 100 + frac;
    // The result must fit in 16 bits, so 655.35 is the highest version accepted.
    if (v > 0xFFFF)
        return false;
    hundredths = static_cast<uint32_t>(v);
    return true;
}

} // namespace

std::string MakeImageUsage(const std::string& programName) {
    // The defaults and limits named in this text are set separately in ParseMakeImageArgs; change
    // both together.
    return "Usage: " + programName +
           " [OPTION]... OUTPUT.dat\n"
           "Write a receiver firmware image (*.dat) for update and update-cli, valid or\n"
           "broken.\n"
           "\n"
           "Options:\n"
           "      --section ADDRESS:LENGTH  add a section (numbers decimal or 0x hex);\n"
           "                                repeatable. Without one: a single section\n"
           "                                of 4096 bytes.\n"
           "      --image-version X.YY      version of every section (default 1.05);\n"
           "                                also accepted as --version X.YY\n"
           "      --beta N                  beta number (default 0: a release)\n"
           "      --stray N                 N stray bytes after the last section\n"
           "      --short-header N          the first N (< 28) bytes of one more header\n"
           "                                at the end\n"
           "      --seed N                  varies the data bytes\n"
           "  -h, --help                    show this help and exit\n"
           "      --version                 (alone) show the program's version and exit\n";
}

// On false, error holds the message. On true, look at out.help first: when it is set, neither the
// output path nor the builder has been filled in.
bool ParseMakeImageArgs(const std::vector<std::string>& args, MakeImageRequest& out,
                        std::string& error) {
    struct Section {
        uint32_t address, length;
    };
    std::vector<Section> sections;
    uint32_t hundredths = 105;
    unsigned long long beta = 0, stray = 0, shortHeader = 0, seed = 1;

    CLI::App app;
    options::Prepare(app);
    std::vector<std::string> sectionTexts, outputs;
    std::string versionText, betaText, strayText, shortHeaderText, seedText;
    app.add_flag("-h,--help", out.help);
    // One value each time, so that the output file after it stays the output file.
    app.add_option("--section", sectionTexts)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Two names for one option, so the count for --image-version further down also covers
    // --version.
    app.add_option("--image-version,--version", versionText);
    app.add_option("--beta", betaText);
    app.add_option("--stray", strayText);
    app.add_option("--short-header", shortHeaderText);
    app.add_option("--seed", seedText);
    // Collected as a list, so that a second file name reaches the message of its own below.
    app.add_option("output", outputs);
    error = options::Parse(app, args);
    // Help wins over any parse error, such as one from another option on the same line.
    if (out.help) {
        error.clear();
        return true;
    }
    if (!error.empty())
        return false;

    for (const std::string& v : sectionTexts) {
        const std::size_t colon = v.find(':');
        unsigned long long address = 0, length = 0;
        // Splits at the first colon: "0x8000:4096" gives address 32768 and length 4096. In "1:2:3"
        // the rest, "2:3", is not a number and is refused. The limits also make the casts to 32
        // bits below lossless.
        if (colon == std::string::npos || !ParseNumber(v.substr(0, colon), 0xFFFFFFFF, address) ||
            !ParseNumber(v.substr(colon + 1), 0x7FFFFFFF, length)) {
            error = "bad section \"" + v + "\" (want ADDRESS:LENGTH)";
            return false;
        }
        sections.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(length)});
    }
    // Parsed only when given: otherwise the empty text would be refused instead of leaving the
    // default of 105.
    if (app.count("--image-version") > 0 && !ParseVersion(versionText, hundredths)) {
        error = "bad version \"" + versionText + "\" (want e.g. 1.05)";
        return false;
    }
    // The text and value members are references, so the loop reads the option texts and writes
    // straight into beta, stray, shortHeader and seed. An option that was not given keeps its
    // default.
    const struct {
        const char* name;
        const std::string& text;
        unsigned long long max;
        unsigned long long& value;
    } numbers[] = {
        {"--beta", betaText, 255, beta},
        {"--stray", strayText, 0xFFFFFF, stray},
        {"--short-header", shortHeaderText, 27, shortHeader},
        {"--seed", seedText, 0xFFFFFFFF, seed},
    };
    for (const auto& n : numbers) {
        if (app.count(n.name) > 0 && !ParseNumber(n.text, n.max, n.value)) {
            error = "bad value \"" + n.text + "\" for " + n.name;
            return false;
        }
    }
    // Presence is kept apart from the value, because 0 is accepted: "--short-header 0" still
    // reaches the builder, whereas a stray count of 0 is the same as none.
    const bool haveShortHeader = app.count("--short-header") > 0;
    if (outputs.size() > 1) {
        error = "more than one output file";
        return false;
    }
    if (!outputs.empty())
        out.outputPath = outputs[0];
    if (out.outputPath.empty()) {
        error = "no output file";
        return false;
    }
    if (sections.empty())
        sections.push_back({ImageBuilder::kFirstAddress, 4096});

    ImageBuilder b;
    b.Seed(static_cast<uint32_t>(seed));
    // Sections are added in command-line order, and all carry the same version and beta number.
    for (const Section& s : sections)
        b.AddSection(s.address, s.length, VersionWord(hundredths, static_cast<uint32_t>(beta)));
    if (stray != 0)
        b.StrayTail(static_cast<std::size_t>(stray));
    if (haveShortHeader)
        b.ShortHeader(static_cast<std::size_t>(shortHeader));
    // Handed over last, so a failed parse leaves the caller's builder as it was.
    out.builder = std::move(b);
    return true;
}

} // namespace sim
