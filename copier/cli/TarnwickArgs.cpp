/*
 * Turns the raw arguments into a TarnwickArgs value: a mode, a file and the flags that go with a
 * copy. The toolkit's options are filtered out first, CLI11 parses the rest, and the combinations
 * it accepted are then checked by hand. The first mistake found ends the reading and is returned
 * as a mode with its text.
 */
#include "cli/TarnwickArgs.h"

#include "core/OptionParse.h"
#include "core/PrintableText.h"

namespace tarnwick {

TarnwickArgs ReadTarnwickArgs(const std::vector<std::string>& args,
                              int (*toolkitArgumentCount)(const std::string&)) {
    TarnwickArgs read;
    auto mistake = [&read](const std::string& strWhy) {
        read.mode = TarnwickArgs::Mode::Mistake;
        read.strMistake = strWhy;
        return read;
    };
    // The toolkit's own options stay in argv for the window; they are no mistake.
    std::vector<std::string> ours;
    for (size_t i = 0; i < args.size(); ++i) {
        // From "--" on, everything is passed along untouched, the marker included, so a file named
        // like a toolkit option is not filtered out.
        if (args[i] == "--") {
            ours.insert(ours.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (const int nCount = toolkitArgumentCount(args[i]); nCount > 0) {
            // The count includes the option itself: for 2, i moves by one here and by one more in
            // the loop, past the option's value.
            i += static_cast<size_t>(nCount - 1);
        } else {
            ours.push_back(args[i]);
        }
    }

    CLI::App app;
    options::Prepare(app);
    bool bHelp = false;
    bool bVersion = false;
    bool bList = false;
    std::string strCheck;
    std::string strCopy;
    std::vector<std::string> files;
    app.add_flag("-h,--help", bHelp);
    app.add_flag("--version", bVersion);
    app.add_flag("--list", bList);
    app.add_option("--check", strCheck);
    app.add_option("--copy", strCopy);
    app.add_flag("--yes", read.bYes);
    app.add_flag("--verify", read.bVerify);
    app.add_option("file", files);
    if (const std::string strWrong = options::Parse(app, ours); !strWrong.empty()) {
        return mistake(strWrong);
    }
    const size_t nModes = app.count("--help") + app.count("--version") + app.count("--list") +
                          app.count("--check") + app.count("--copy");
    if (nModes > 1) {
        return mistake("only one of --check, --copy, --list, --help, --version");
    }
    if (files.size() > 1) {
        return mistake("only one FILE: '" + PrintableText(files[1]) + "'");
    }
    // A file beside a mode is left over: "--copy a b" stores a as the option's value and reports
    // b.
    if (nModes == 1 && !files.empty()) {
        return mistake("unexpected argument '" + PrintableText(files[0]) + "'");
    }
    if ((read.bYes || read.bVerify) && app.count("--copy") == 0) {
        return mistake(std::string(read.bYes ? "--yes" : "--verify") + " goes with --copy");
    }
    if (bHelp) {
        read.mode = TarnwickArgs::Mode::Help;
    } else if (bVersion) {
        read.mode = TarnwickArgs::Mode::Version;
    } else if (bList) {
        read.mode = TarnwickArgs::Mode::List;
    } else if (app.count("--check") > 0) {
        read.mode = TarnwickArgs::Mode::Check;
        read.strFile = strCheck;
    } else if (app.count("--copy") > 0) {
        read.mode = TarnwickArgs::Mode::Copy;
        read.strFile = strCopy;
    } else if (!files.empty()) {
        // A lone file sets no mode, so the default one stays.
        read.strFile = files[0];
    }
    return read;
}

} // namespace tarnwick
