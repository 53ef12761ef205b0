// Command line of make-firmware-image: which image to build and where.
#pragma once

#include <string>
#include <vector>

#include "ImageBuilder.h"

namespace sim {

struct MakeImageRequest {
    ImageBuilder builder;
    std::string outputPath;
};

// args without the program name. False with a message in error on bad input.
bool ParseMakeImageArgs(const std::vector<std::string>& args, MakeImageRequest& out,
                        std::string& error);

extern const char* const kMakeImageUsage;

} // namespace sim
