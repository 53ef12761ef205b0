// The window's command line: each mistake named in one line, then a pointer to
// --help, before any window; an image to choose; a language set forced; the
// toolkit's own options left alone.
#include <gtest/gtest.h>

#include "common/WindowArgs.h"

namespace {

// Answers how many arguments an option takes up, itself included: 2 for -style, which carries a
// value, 1 for -reverse, and 0 for an option it does not know. In the row with -style fusion
// -reverse fw.dat this skips three arguments, so fw.dat is still read as the image. For -x it
// gives 0, and the option is then reported as unknown.
int TakesStyle(const std::string& arg) {
    return arg == "-style" ? 2 : arg == "-reverse" ? 1 : 0;
}

} // namespace

// The rows also fix the reading order. --record takes the next argument whatever it looks like, so
// --record --demo records to a file named --demo and leaves the demo off. A lone -- ends the
// options, so --odd.dat becomes the image. --help wins even after an image was read, and of two
// --language options the last one counts.
TEST(WindowArgs, ReadsOptionsAndOneImage) {
    using A = WindowArgs::Action;
    const struct {
        std::vector<std::string> args;
        A action;
        bool demo;
        std::string record, image, mistake;
        // Stands last and has a default, so a row that forces no language can leave it out and
        // then expects an empty string.
        std::string language = "";
    } cases[] = {
        {{}, A::Run, false, "", "", ""},
        {{"--demo", "--record", "a b.hidcap", "fw.dat"}, A::Run, true, "a b.hidcap", "fw.dat", ""},
        {{"--record", "--demo"}, A::Run, false, "--demo", "", ""},
        {{"-style", "fusion", "-reverse", "fw.dat"}, A::Run, false, "", "fw.dat", ""},
        {{"--", "--odd.dat"}, A::Run, false, "", "--odd.dat", ""},
        {{"fw.dat", "--help"}, A::Help, false, "", "", ""},
        {{"--version"}, A::Version, false, "", "", ""},
        {{"--bogus"},
         A::Mistake,
         false,
         "",
         "",
         "update: unknown option '--bogus'\nTry 'update --help'"},
        {{"-x"}, A::Mistake, false, "", "", "update: unknown option '-x'\nTry 'update --help'"},
        {{"--record"},
         A::Mistake,
         false,
         "",
         "",
         "update: --record needs a value\nTry 'update --help'"},
        {{"--record=a.hidcap", "--trace", "-h"}, A::Help, false, "", "", ""},
        {{"--record=a.hidcap", "--demo"}, A::Run, true, "a.hidcap", "", ""},
        {{"--record="},
         A::Mistake,
         false,
         "",
         "",
         "update: --record needs a value\nTry 'update --help'"},
        {{"--record=", "--demo"},
         A::Mistake,
         false,
         "",
         "",
         "update: --record needs a value\nTry 'update --help'"},
        {{"--bogus=", "--demo"},
         A::Mistake,
         false,
         "",
         "",
         "update: unknown option '--bogus='\nTry 'update --help'"},
        {{"--demo=yes"},
         A::Mistake,
         false,
         "",
         "",
         "update: --demo takes no value\nTry 'update --help'"},
        {{"--language", "ja", "fw.dat"}, A::Run, false, "", "fw.dat", "", "ja"},
        {{"--language=zh"}, A::Run, false, "", "", "", "zh"},
        {{"--language", "en", "--language", "zh"}, A::Run, false, "", "", "", "zh"},
        {{"--language", "de"},
         A::Mistake,
         false,
         "",
         "",
         "update: --language takes en, ja or zh, not 'de'\nTry 'update --help'"},
        {{"--language=JA"},
         A::Mistake,
         false,
         "",
         "",
         "update: --language takes en, ja or zh, not 'JA'\nTry 'update --help'"},
        {{"--language"},
         A::Mistake,
         false,
         "",
         "",
         "update: --language needs a value\nTry 'update --help'"},
        {{"a.dat", "b.dat"},
         A::Mistake,
         false,
         "",
         "",
         "update: one firmware image at a time, not also 'b.dat'\nTry 'update --help'"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        // The name given here opens each mistake text and appears again in the pointer to --help,
        // so the expected texts depend on it.
        const WindowArgs read = ReadWindowArgs(c.args, "update", &TakesStyle);
        EXPECT_EQ(read.action, c.action);
        EXPECT_EQ(read.mistake, c.mistake);
        // For help, version and mistakes only the action and the text are compared. What was read
        // before the stop, such as fw.dat ahead of --help, is left open.
        if (c.action == A::Run) {
            EXPECT_EQ(read.demo, c.demo);
            EXPECT_EQ(read.recordPath, c.record);
            EXPECT_EQ(read.imagePath, c.image);
            EXPECT_EQ(read.language, c.language);
        }
    }
}

TEST(WindowArgs, HelpFitsEightyColumns) {
    const std::string help = WindowHelp("velmor-update");
    EXPECT_NE(help.find("Usage: velmor-update "), std::string::npos);
    std::size_t from = 0;
    // Here end is the newline that closes the line starting at from, so end - from is the line's
    // length without it. A line of exactly 80 passes.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         from = end + 1, end = help.find('\n', from))
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
}
