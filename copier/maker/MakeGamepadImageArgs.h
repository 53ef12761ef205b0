// Command line of make-gamepad-image.
#pragma once

#include <string>
#include <vector>

#include "maker/GamepadImage.h"

namespace tarnwick {

struct MakeGamepadImageRequest {
    enum class Action { Write, Help, Version };
    Action action = Action::Write;
    GamepadImageRecipe recipe;
    std::string outputPath;
};

// args without the program name. False with a message in error (one line,
// without the program's name) on bad input.
bool ParseMakeGamepadImageArgs(const std::vector<std::string>& args, MakeGamepadImageRequest& out,
                               std::string& error);

// The text of --help, naming the program as it was run.
std::string MakeGamepadImageUsage(const std::string& programName);

} // namespace tarnwick
