#include "GamepadImage.h"

#include "FirmwareCheck.h"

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

std::size_t InfoOffset(const GamepadImageSpec& spec) {
    return static_cast<std::size_t>(spec.markerB) * 256;
}

std::size_t LengthFor(const GamepadImageSpec& spec) {
    switch (spec.defect) {
    case GamepadImageDefect::TooShort:
        return FIRMWARE_MIN_LENGTH - 1;
    case GamepadImageDefect::TooLong:
        return FIRMWARE_MAX_LENGTH + 1;
    case GamepadImageDefect::BlockCut:
        // Long enough for the size limits, one byte short of the block's end.
        return InfoOffset(spec) + FIRMWARE_INFO_SIZE - 1;
    default:
        return spec.length;
    }
}

} // namespace

std::string GamepadImageSpecError(const GamepadImageSpec& spec) {
    if (!KnownMarkerA(spec.markerA))
        return "marker A must be '0' or ','";
    if (!KnownMarkerB(spec.markerB))
        return "marker B must be 'N' or 'R'";
    const GamepadImageDefect d = spec.defect;
    if (d == GamepadImageDefect::TooShort || d == GamepadImageDefect::TooLong ||
        d == GamepadImageDefect::BlockCut)
        return {}; // these set the length themselves
    const std::size_t nNeeded =
        std::max<std::size_t>(FIRMWARE_MIN_LENGTH, InfoOffset(spec) + FIRMWARE_INFO_SIZE);
    if (spec.length < nNeeded || spec.length > static_cast<std::size_t>(FIRMWARE_MAX_LENGTH))
        return "the length must lie between " + std::to_string(nNeeded) + " and " +
               std::to_string(FIRMWARE_MAX_LENGTH) + " bytes for this info block";
    return {};
}

std::vector<uint8_t> BuildGamepadImage(const GamepadImageSpec& spec) {
    const std::size_t nLength = LengthFor(spec);
    std::vector<uint8_t> image(nLength);
    std::mt19937 random(spec.seed);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());

    std::copy(std::begin(spec.tag), std::end(spec.tag), image.begin());
    image[10] = spec.markerA;
    image[12] = spec.markerB;

    const std::size_t nInfo = InfoOffset(spec);
    // The part of the block that fits (all of it unless the block is cut on purpose).
    auto put = [&](std::size_t nAt, uint8_t value) {
        if (nInfo + nAt < image.size())
            image[nInfo + nAt] = value;
    };
    for (std::size_t i = 0; i < 4; ++i)
        put(i, static_cast<uint8_t>(spec.tag[i]));
    put(12, spec.markerA);
    put(14, spec.markerB);
    put(16, spec.major);
    put(17, spec.minor);

    switch (spec.defect) {
    case GamepadImageDefect::MarkerA:
        image[10] = 'X';
        break;
    case GamepadImageDefect::MarkerB:
        image[12] = 'M';
        break;
    case GamepadImageDefect::Tag:
        image[nInfo + 3] = static_cast<uint8_t>(image[3] ^ 0x20);
        break;
    case GamepadImageDefect::MarkerACopy:
        image[nInfo + 12] = spec.markerA == '0' ? ',' : '0';
        break;
    case GamepadImageDefect::MarkerBCopy:
        image[nInfo + 14] = spec.markerB == 'N' ? 'R' : 'N';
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

std::optional<GamepadImageDefect> DefectFromName(const std::string& name) {
    for (const DefectInfo& d : kDefects) {
        if (name == d.name)
            return d.defect;
    }
    return std::nullopt;
}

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
