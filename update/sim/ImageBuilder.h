// Builds firmware image files (*.dat) for tests, benchmarks and the demo:
// sections of a 28-byte header (seven little-endian words: version, flash
// address, data length, four words the tool only passes on) and their data,
// plus the broken layouts the tool must refuse or survive.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Version word: bits 0 to 15 the version times 100, bits 16 to 23 the beta number.
constexpr uint32_t VersionWord(uint32_t hundredths, uint32_t beta = 0) {
    return (hundredths & 0xFFFF) | (beta & 0xFF) << 16;
}

struct ImageSectionSpec {
    uint32_t version = VersionWord(105);
    uint32_t address = 0;
    std::vector<uint8_t> data;
    std::array<uint32_t, 4> extraWords{}; // header words 3 to 6
    bool overrideLength = false;          // write lengthWord instead of data.size()
    uint32_t lengthWord = 0;
};

class ImageBuilder {
public:
    // A section with length bytes of a pattern that differs per section and
    // per seed (never all one value, so shifted or swapped data shows).
    ImageBuilder& AddSection(uint32_t address, uint32_t length,
                             uint32_t version = VersionWord(105));
    ImageBuilder& AddSection(ImageSectionSpec section);
    // Changes the version word of the section added last.
    ImageBuilder& Version(uint32_t hundredths, uint32_t beta = 0);
    // Header word 2 of the section added last says length instead of its real size.
    ImageBuilder& LengthWord(uint32_t length);
    // Bytes after the last section.
    ImageBuilder& StrayTail(std::size_t count);
    // The first count bytes (count < 28) of one more section header.
    ImageBuilder& ShortHeader(std::size_t count, uint32_t address = 0, uint32_t length = 0);
    ImageBuilder& Seed(uint32_t seed);

    const std::vector<ImageSectionSpec>& Sections() const { return m_sections; }
    std::vector<uint8_t> Build() const;
    bool WriteTo(const std::string& path) const;

    // The usual images: one section, or a first section and an AT section.
    static ImageBuilder OneSection(uint32_t length, uint32_t version = VersionWord(105));
    static ImageBuilder TwoSections(uint32_t firstLength, uint32_t atLength,
                                    uint32_t version = VersionWord(105));

    static constexpr uint32_t kFirstAddress = 0x00004000;
    static constexpr uint32_t kAtAddress = 0x00080000;

private:
    std::vector<uint8_t> Pattern(std::size_t count, uint32_t salt) const;

    std::vector<ImageSectionSpec> m_sections;
    std::vector<uint8_t> m_tail;
    uint32_t m_seed = 1;
};

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace sim
