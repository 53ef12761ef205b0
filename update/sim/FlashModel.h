// What the virtual receiver has stored during an update, and a check of it
// against the image file the tool was given.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ErasedRange {
    uint32_t address = 0;
    uint32_t length = 0;
};

struct BootWrite {
    uint32_t address = 0;
    uint32_t sectionLength = 0; // the packet's length field
    std::array<uint8_t, 32> data{};
};

struct FlashModel {
    bool headerReceived = false;
    // The first section's header as the image file holds it (words 0 to 3
    // turned back from the wire's big-endian order).
    std::array<uint8_t, 28> header{};
    // Every SET_FIRMWARE_DATA byte, in the order received.
    std::vector<uint8_t> firmwareData;
    std::vector<ErasedRange> erased; // erases answered "done"
    std::vector<BootWrite> bootWrites;

    uint32_t HeaderWord(int i) const;
    bool IsErased(uint32_t address, uint32_t length) const;
};

enum class FlashDiffKind {
    ImageUnreadable,      // the image file could not be read or has no whole first section
    HeaderMissing,        // no header came although the image has one
    HeaderDiffers,        // address = first differing byte of the 28
    MissingBytes,         // address/count: section bytes that never arrived
    ExtraBytes,           // address/count: bytes beyond the section
    WrongBytes,           // address = first differing byte, count = how many differ
    NotErased,            // the AT section's range was not (fully) erased
    WrittenOutsideErased, // a boot write to a range not erased
    WrongAddress,         // a boot write outside the AT section
    WrittenTwice,         // a boot write over bytes written before
    TailNotBlank,         // bytes after the AT section's end in its last write are not 0xFF
    UnexpectedBootWrites, // boot writes although the image has no AT section
};

struct FlashDifference {
    FlashDiffKind kind;
    int section = 0;      // 0 first section, 1 AT section
    uint32_t address = 0; // section offset (section 0) or flash address (section 1)
    uint32_t count = 0;
    std::string ToString() const;
};

// The sections the tool sends from an image: the first one always, the
// second one only when it qualifies as an AT section (version not 0, data
// ending at the end of the file, first section a multiple of 32).
struct ImageSection {
    std::array<uint8_t, 28> header{};
    uint32_t version = 0;
    uint32_t address = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;
};
struct ParsedImage {
    bool valid = false; // at least a whole first header and its data
    ImageSection first;
    bool hasAt = false;
    ImageSection at;
};
ParsedImage ParseImage(const std::vector<uint8_t>& image);

// Empty when the flash holds exactly what the tool had to send. The first
// section is compared with all data received (stray file bytes sent along
// with the last chunk show as ExtraBytes); the AT section only over its own
// length, the padding of its last write being checked separately.
std::vector<FlashDifference> CompareFlashWithImage(const FlashModel& flash,
                                                   const std::vector<uint8_t>& image);
// The same against a file.
std::vector<FlashDifference> CompareFlashWithImageFile(const FlashModel& flash,
                                                       const std::string& path);

std::string ToString(const std::vector<FlashDifference>& diffs);

} // namespace sim
