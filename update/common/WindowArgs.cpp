#include "WindowArgs.h"

WindowArgs ReadWindowArgs(const std::vector<std::string>& args, const std::string& programName,
                          int (*toolkitOption)(const std::string&)) {
    WindowArgs read;
    auto mistake = [&](const std::string& what) {
        read.action = WindowArgs::Action::Mistake;
        read.mistake = programName + ": " + what + " (see " + programName + " --help)";
        return read;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            read.action = WindowArgs::Action::Help;
            return read;
        }
        if (!optionsEnded && arg == "--version") {
            read.action = WindowArgs::Action::Version;
            return read;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (!read.imagePath.empty())
                return mistake("one firmware image at a time, not also '" + arg + "'");
            read.imagePath = arg;
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--demo") {
            read.demo = true;
        } else if (arg == "--trace") {
            read.trace = true;
        } else if (arg == "--record") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return mistake("--record needs a file name");
            read.recordPath = args[++i];
        } else if (arg == "--language" || arg.rfind("--language=", 0) == 0) {
            std::string value;
            if (arg == "--language") {
                if (i + 1 >= args.size())
                    return mistake("--language needs one of en, ja, zh");
                value = args[++i];
            } else {
                value = arg.substr(std::string("--language=").size());
            }
            if (value != "en" && value != "ja" && value != "zh")
                return mistake("--language takes en, ja or zh, not '" + value + "'");
            read.language = value;
        } else if (const int span = toolkitOption ? toolkitOption(arg) : 0; span > 0) {
            i += static_cast<std::size_t>(span - 1);
        } else {
            return mistake("unknown option '" + arg + "'");
        }
    }
    return read;
}
