// Tarnwick's command line, read before any window or drive is touched.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

struct TarnwickArgs {
    enum class Mode { Window, Check, Copy, List, Help, Version, Mistake };
    Mode mode = Mode::Window;
    std::string strFile; // --check, --copy, or the window's FILE (may be empty)
    bool bYes = false;
    bool bVerify = false;
    std::string strMistake; // one line, without the program's name (Mode::Mistake)
};

// args without the program's name. toolkitArgumentCount: for an argument the window toolkit
// takes itself (passed over here), how many arguments it spans; 0 for any other.
TarnwickArgs ReadTarnwickArgs(const std::vector<std::string>& args,
                              int (*toolkitArgumentCount)(const std::string&));

} // namespace tarnwick
