// What every program of update says about a mistake on its command line.
#pragma once

#include <string>

namespace options {

// Two lines, without the last line break: the program's name and the mistake,
// then where to read more.
inline std::string UsageError(const std::string& programName, const std::string& mistake) {
    return programName + ": " + mistake + "\nTry '" + programName + " --help'";
}

} // namespace options
