// What Tarnwick and make-gamepad-image say about a mistake on its command line.
#pragma once

#include <string>

namespace tarnwick::options {

// Two lines, without the last line break: the program's name and the mistake,
// then where to read more.
inline std::string UsageError(const std::string& programName, const std::string& mistake) {
    return programName + ": " + mistake + "\nTry '" + programName + " --help'";
}

} // namespace tarnwick::options
