/*
 * Builds a firmware image in memory from a recipe: seeded filler first, then the header and info
 * block over it, then at most one deliberate break. GamepadImageRecipeError has to accept the
 * recipe before BuildGamepadImage is called, because the builder writes at fixed offsets and
 * relies on the length being large enough. A single table ties each defect to its command line
 * name and expected result code, and the lookups in both directions read it.
 */
#include "maker/GamepadImage.h"

#include "core/FirmwareCheck.h"

#include <algorithm>
#include <array>
#include <random>

namespace tarnwick {

namespace {

struct DefectInfo {
    GamepadImageDefect defect;
    const char* name;
    int32_t result;
};

// Every enum value needs a row, since Info dereferences what it finds. The row order is also the
// order of AllDefects, and so of the kinds in the help text. Three defects share CHECK_BAD_LENGTH,
// so a code does not lead back to one defect.
constexpr std::array<DefectInfo, 9> kDefects{{
    {GamepadImageDefect::None, "none", CHECK_OK},
    {GamepadImageDefect::TooShort, "too-short", CHECK_BAD_LENGTH},
    {GamepadImageDefect::TooLong, "too-long", CHECK_BAD_LENGTH},
    {GamepadImageDefect::BlockCut, "block-cut", CHECK_BAD_LENGTH},
    {GamepadImageDefect::MarkerA, "marker-a", CHECK_BAD_MARKER_A},
    {GamepadImageDefect::MarkerB, "marker-b", CHECK_BAD_MARKER_B},
    {GamepadImageDefect::Tag, "tag", CHECK_TAG_MISMATCH},
    {GamepadImageDefect::MarkerACopy, "marker-a-copy", CHECK_MARKER_A_MISMATCH},
    {GamepadImageDefect::MarkerBCopy, "marker-b-copy", CHECK_MARKER_B_MISMATCH},
}};

const DefectInfo& Info(GamepadImageDefect defect) {
    return *std::find_if(kDefects.begin(), kDefects.end(),
                         [defect](const DefectInfo& d) { return d.defect == defect; });
}

bool KnownMarkerA(uint8_t c) {
    return c == '0' || c == ',';
}
bool KnownMarkerB(uint8_t c) {
    return c == 'N' || c == 'R';
}

// Marker B doubles as the block's position in units of 256 bytes: 'N' is 0x4E, giving 0x4E00
// (19968), and 'R' is 0x52, giving 0x5200 (20992).
std::size_t InfoOffset(const GamepadImageRecipe& recipe) {
    return static_cast<std::size_t>(recipe.markerB) * 256;
}

// The three length defects ignore recipe.length; every other defect keeps it, so that only the
// intended field is wrong.
std::size_t LengthFor(const GamepadImageRecipe& recipe) {
    switch (recipe.defect) {
    case GamepadImageDefect::TooShort:
        return FIRMWARE_MIN_LENGTH - 1;
    case GamepadImageDefect::TooLong:
        return FIRMWARE_MAX_LENGTH + 1;
    case GamepadImageDefect::BlockCut:
        // Long enough for the size limits, one byte short of the block's end.
        return InfoOffset(recipe) + FIRMWARE_INFO_SIZE - 1;
    default:
        return recipe.length;
    }
}

} // namespace

std::string GamepadImageRecipeError(const GamepadImageRecipe& recipe) {
    if (!KnownMarkerA(recipe.markerA))
        return "marker A must be '0' or ','";
    if (!KnownMarkerB(recipe.markerB))
        return "marker B must be 'N' or 'R'";
    const GamepadImageDefect d = recipe.defect;
    if (d == GamepadImageDefect::TooShort || d == GamepadImageDefect::TooLong ||
        d == GamepadImageDefect::BlockCut)
        return {}; // these set the length themselves
    // The block's end moves with marker B, so the lower limit does too: a length that suffices for
    // 'N' can be too short for 'R'.
    const std::size_t nNeeded =
        std::max<std::size_t>(FIRMWARE_MIN_LENGTH, InfoOffset(recipe) + FIRMWARE_INFO_SIZE);
    if (recipe.length < nNeeded || recipe.length > static_cast<std::size_t>(FIRMWARE_MAX_LENGTH))
        return "the length must lie between " + std::to_string(nNeeded) + " and " +
               std::to_string(FIRMWARE_MAX_LENGTH) + " bytes for this info block";
    return {};
}

std::vector<uint8_t> BuildGamepadImage(const GamepadImageRecipe& recipe) {
    const std::size_t nLength = LengthFor(recipe);
    std::vector<uint8_t> image(nLength);
    // The standard fixes the sequence of mt19937, so the same recipe gives the same bytes on every
    // platform. One number is drawn per byte and its low eight bits are kept.
    std::mt19937 random(recipe.seed);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());

    // The fields go in after the filler, which would otherwise overwrite them.
    std::copy(std::begin(recipe.tag), std::end(recipe.tag), image.begin());
    image[10] = recipe.markerA;
    image[12] = recipe.markerB;

    // The offset comes from the recipe, not from image[12], so the MarkerB defect below does not
    // move the block.
    const std::size_t nInfo = InfoOffset(recipe);
    // The part of the block that fits (all of it unless the block is cut on purpose).
    auto put = [&](std::size_t nAt, uint8_t value) {
        // The length defects can end the image before or inside the block; a write past the end is
        // dropped instead of running out of the vector.
        if (nInfo + nAt < image.size())
            image[nInfo + nAt] = value;
    };
    for (std::size_t i = 0; i < 4; ++i)
        put(i, static_cast<uint8_t>(recipe.tag[i]));
    put(12, recipe.markerA);
    put(14, recipe.markerB);
    put(16, recipe.major);
    put(17, recipe.minor);

    switch (recipe.defect) {
    case GamepadImageDefect::MarkerA:
        // Only the header byte changes, to a value KnownMarkerA does not accept; the copy in the
        // info block stays as the recipe has it.
        image[10] = 'X';
        break;
    case GamepadImageDefect::MarkerB:
        image[12] = 'M';
        break;
    case GamepadImageDefect::Tag:
        // Flipping one bit guarantees a difference whatever the tag is: '1' (0x31) becomes 0x11.
        // This and the two marker copies below are written without put, so they need the length
        // GamepadImageRecipeError demands.
        image[nInfo + 3] = static_cast<uint8_t>(image[3] ^ 0x20);
        break;
    case GamepadImageDefect::MarkerACopy:
        // The copy gets the other known marker, so it is a legal value by itself and wrong only in
        // disagreeing with the header.
        image[nInfo + 12] = recipe.markerA == '0' ? ',' : '0';
        break;
    case GamepadImageDefect::MarkerBCopy:
        image[nInfo + 14] = recipe.markerB == 'N' ? 'R' : 'N';
        break;
    default:
        break;
    }
    return image;
}

int32_t ExpectedCheckResult(GamepadImageDefect defect) {
    return Info(defect).result;
}

const char* DefectName(GamepadImageDefect defect) {
    return Info(defect).name;
}

// The match is exact, including case. "none" is found as well, so a caller that wants a real
// defect has to refuse None itself.
std::optional<GamepadImageDefect> DefectFromName(const std::string& name) {
    for (const DefectInfo& d : kDefects) {
        if (name == d.name)
            return d.defect;
    }
    return std::nullopt;
}

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::vector<GamepadImageDefect>& AllDefects() {
    static const std::vector<GamepadImageDefect> defects = [] {
        std::vector<GamepadImageDefect> v;
        for (const DefectInfo& d : kDefects) {
            if (d.defect != GamepadImageDefect::None)
                v.push_back(d.defect);
        }
        return v;
    }();
    return defects;
}

} // namespace tarnwick
