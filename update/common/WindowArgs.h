// The command line of the update window, read the same way on every system
// before any window exists, so that a mistake is told on the terminal (and
// the program ends) without needing a display.
//
//   update [--demo] [--trace] [--record FILE] [--language en|ja|zh] [IMAGE]
#pragma once

#include <string>
#include <vector>

struct WindowArgs {
    enum class Action { Run, Help, Version, Mistake };
    Action action = Action::Run;
    bool demo = false;
    bool trace = false;
    std::string recordPath; // UTF-8
    std::string imagePath;  // UTF-8: the image to choose, as the file dialog would
    std::string language;   // "en", "ja" or "zh": the language set forced; empty: the user's
    std::string mistake;    // what is wrong, then where to read more: two lines (Action::Mistake)
};

// args: the arguments after the program's name, UTF-8. toolkitOption: for
// an option the window toolkit takes itself (left alone here), how many
// arguments it spans (1, or 2 with its value); 0 for any other.
WindowArgs ReadWindowArgs(const std::vector<std::string>& args, const std::string& programName,
                          int (*toolkitOption)(const std::string&) = nullptr);

// The text of --help, naming the program as it was run.
std::string WindowHelp(const std::string& programName);
