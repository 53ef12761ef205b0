// Command line of make-firmware-image: which image to build and where.
#pragma once

#include <string>
#include <vector>

#include "sim/ImageBuilder.h"

namespace sim {

struct MakeImageRequest {
    ImageBuilder builder;
    std::string outputPath;
    bool help = false; // --help: show MakeImageUsage, nothing else
};

// args without the program name. False with a message in error (one line,
// without the program's name) on bad input.
bool ParseMakeImageArgs(const std::vector<std::string>& args, MakeImageRequest& out,
                        std::string& error);

// The text of --help, naming the program as it was run.
std::string MakeImageUsage(const std::string& programName);

} // namespace sim
