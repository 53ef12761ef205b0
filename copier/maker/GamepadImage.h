// Gamepad firmware images for trying and testing Tarnwick: a valid image, or one broken in exactly
// one of the ways the file check tells apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

// Each way an image can fail the check, and the result code the check gives for it.
enum class GamepadImageDefect {
    None,        // 0
    TooShort,    // -2: one byte below the shortest valid length
    TooLong,     // -2: one byte above the longest valid length
    BlockCut,    // -2: the file ends inside its info block
    MarkerA,     // -3
    MarkerB,     // -4
    Tag,         // -5: the info block's tag differs from the file's
    MarkerACopy, // -6
    MarkerBCopy, // -7
};

struct GamepadImageRecipe {
    std::size_t length = 32768;
    uint8_t markerA = '0'; // '0' or ','
    uint8_t markerB = 'N'; // 'N' (info block at 0x4E00) or 'R' (0x5200)
    uint8_t major = 1;     // shown as V<major>.<minor, two digits>
    uint8_t minor = 5;
    char tag[4] = {'V', 'G', 'P', '1'};
    uint32_t seed = 1; // varies the bytes the check does not read
    GamepadImageDefect defect = GamepadImageDefect::None;
};

// The file's bytes. The defect decides the length where it is about length; otherwise the length
// must hold the info block (see GamepadImageRecipeError).
std::vector<uint8_t> BuildGamepadImage(const GamepadImageRecipe& recipe);

// Why the recipe cannot give the image it asks for (a valid image that would not be valid, a marker
// the check does not know), or empty when it can.
std::string GamepadImageRecipeError(const GamepadImageRecipe& recipe);

// The check's result code for an image built with this defect.
int32_t ExpectedCheckResult(GamepadImageDefect defect);

// Names on the command line ("marker-a", ...); None is "none".
const char* DefectName(GamepadImageDefect defect);
std::optional<GamepadImageDefect> DefectFromName(const std::string& name);
const std::vector<GamepadImageDefect>& AllDefects(); // every defect but None

} // namespace tarnwick
