/*
 * Turns the command line into a WindowArgs value and supplies the help text; it prints nothing and
 * leaves acting on the result to the caller. Arguments that belong to the window toolkit are
 * sorted out first, the rest go through a CLI11 parser, and the checks the parser does not make
 * follow. The first outcome that applies is returned: help, then version, then a mistake, then a
 * normal run.
 */
#include "common/WindowArgs.h"

#include "common/OptionParse.h"

WindowArgs ReadWindowArgs(const std::vector<std::string>& args, const std::string& programName,
                          int (*toolkitOption)(const std::string&)) {
    WindowArgs read;
    // Returns a copy of read as filled so far, so values parsed before the mistake was found are
    // still in it.
    auto mistake = [&](const std::string& what) {
        read.action = WindowArgs::Action::Mistake;
        read.mistake = options::UsageError(programName, what);
        return read;
    };
    // The toolkit's options stay where they are for the toolkit to take; they are no mistake.
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // From "--" on nothing is offered to toolkitOption. The "--" itself is passed on too, so
        // that the parser also sees where the options end.
        if (args[i] == "--") {
            ours.insert(ours.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        // The loop's own ++i accounts for one argument, so only span - 1 are added: an option
        // spanning 2 at index 0 moves i to 1, and the next round starts at index 2.
        if (const int span = toolkitOption ? toolkitOption(args[i]) : 0; span > 0)
            i += static_cast<std::size_t>(span - 1);
        else
            ours.push_back(args[i]);
    }

    // The parser keeps references to these locals and to the fields of read and writes into them
    // during Parse, so they must outlive that call.
    CLI::App app;
    options::Prepare(app);
    bool help = false;
    bool version = false;
    std::vector<std::string> images;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_flag("--demo", read.demo);
    app.add_flag("--trace", read.trace);
    app.add_option("--record", read.recordPath);
    app.add_option("--language", read.language);
    app.add_option("image", images);
    // The message is held back until both flags have been looked at, so that a request for help or
    // the version wins over a mistake elsewhere on the line.
    const std::string wrong = options::Parse(app, ours);
    if (help) {
        read.action = WindowArgs::Action::Help;
        return read;
    }
    if (version) {
        read.action = WindowArgs::Action::Version;
        return read;
    }
    if (!wrong.empty())
        return mistake(wrong);
    // An empty string alone could also mean that the option was not given; the count tells the two
    // apart.
    if (app.count("--record") > 0 && read.recordPath.empty())
        return mistake("--record needs a file name");
    // Checked only when given, because an empty language otherwise stands for the user's own. An
    // explicit empty value is refused.
    if (app.count("--language") > 0 && read.language != "en" && read.language != "ja" &&
        read.language != "zh")
        return mistake("--language takes en, ja or zh, not '" + read.language + "'");
    // Images are collected in a list so that the message can name the second one: "a.dat b.dat"
    // complains about b.dat.
    if (images.size() > 1)
        return mistake("one firmware image at a time, not also '" + images[1] + "'");
    if (!images.empty())
        read.imagePath = images[0];
    return read;
}

// Only the paragraph on languages and the prompt of the examples differ between systems. The text
// ends with a line break, unlike the one from UsageError.
std::string WindowHelp(const std::string& programName) {
#if defined(_WIN32)
    const std::string languages =
        "The window speaks Japanese or Chinese when that is the language of Windows'\n"
        "user interface, English otherwise.\n";
    const std::string prompt = "  > ";
#else
    const std::string languages =
        "The window speaks Japanese or Chinese when that is the user's interface\n"
        "language (LANGUAGE, LC_ALL, LC_MESSAGES or LANG), English otherwise.\n";
    const std::string prompt = "  $ ";
#endif
    return "Usage: " + programName + " [OPTION]... [IMAGE]\n" +
           "Update the firmware of the Velmor USB receiver held in its update mode.\n"
           "\n"
           "The window shows whether the receiver is plugged in and its firmware version;\n"
           "Update asks for a firmware image (*.dat), confirms its version and writes it.\n"
           "The image is read once and checked whole (16 MiB at most); what is confirmed\n"
           "is what is written. An update that makes no progress for 60 s (a silent\n"
           "receiver, or one that stays busy) ends as failed.\n"
           "An IMAGE given here, or dropped on the window, is taken in place of asking.\n" +
           languages +
           "\n"
           "Options:\n"
           "      --demo           use the built-in virtual receiver and offer a demo image\n"
           "      --trace          print the developer trace lines on standard error\n"
           "      --record FILE    write every report exchanged with the receiver to FILE\n"
           "                       (for a bug report)\n"
           "      --language LANG  show the window in LANG: en (English), ja (Japanese) or\n"
           "                       zh (Chinese), whatever the interface language is\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the program's version and exit\n"
           "\n"
           "Examples:\n" +
           prompt + programName + " --demo\n" + prompt + programName + " --language=ja\n";
}
