/*
 * Builds firmware images from sections filled with repeatable bytes, and can bend them out of
 * shape with false lengths, stray bytes or cut headers. Calls chain and only collect sections and
 * a tail; Build then lays them out, the tail after the last section whatever the order of calls.
 * Order matters elsewhere: Version and LengthWord change the section added last, and Seed affects
 * only bytes generated after it.
 */
#include "sim/ImageBuilder.h"

#include <algorithm>
#include <cstdio>

#include "common/FileOpen.h"
#include "sim/ReceiverWire.h"

namespace sim {

// The same seed, salt and count give the same bytes. Unsigned overflow wraps by definition, so the
// result does not depend on the platform.
std::vector<uint8_t> ImageBuilder::Pattern(std::size_t count, uint32_t salt) const {
    std::vector<uint8_t> bytes(count);
    uint32_t x = m_seed * 2654435761u ^ (salt + 1) * 40503u;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after very few
        // steps.
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// The section's index serves as the salt, so sections of one image differ. The first extra word
// shows the position too: 0x11111111 for the first section, 0x22222222 for the second.
ImageBuilder& ImageBuilder::AddSection(uint32_t address, uint32_t length, uint32_t version) {
    ImageSectionSpec s;
    s.version = version;
    s.address = address;
    s.data = Pattern(length, static_cast<uint32_t>(m_sections.size()));
    s.extraWords = {0x11111111u * static_cast<uint32_t>(m_sections.size() + 1), 0xA0B0C0D0u,
                    0x01020304u, m_seed};
    return AddSection(std::move(s));
}

ImageBuilder& ImageBuilder::AddSection(ImageSectionSpec section) {
    m_sections.push_back(std::move(section));
    return *this;
}

// Does nothing while there is no section, as does LengthWord.
ImageBuilder& ImageBuilder::Version(uint32_t hundredths, uint32_t beta) {
    if (!m_sections.empty())
        m_sections.back().version = VersionWord(hundredths, beta);
    return *this;
}

// Changes only what the header claims; Build still writes all of the section's data.
ImageBuilder& ImageBuilder::LengthWord(uint32_t length) {
    if (!m_sections.empty()) {
        m_sections.back().overrideLength = true;
        m_sections.back().lengthWord = length;
    }
    return *this;
}

ImageBuilder& ImageBuilder::StrayTail(std::size_t count) {
    std::vector<uint8_t> bytes = Pattern(count, 0xFFFF);
    m_tail.insert(m_tail.end(), bytes.begin(), bytes.end());
    return *this;
}

ImageBuilder& ImageBuilder::ShortHeader(std::size_t count, uint32_t address, uint32_t length) {
    uint8_t header[kFirmwareHeaderSize] = {};
    StoreLe32(header, VersionWord(105));
    StoreLe32(header + 4, address);
    StoreLe32(header + 8, length);
    // At least one byte is always cut off, so a count of 100 adds 27 bytes and never a whole
    // header.
    m_tail.insert(m_tail.end(), header, header + std::min(count, kFirmwareHeaderSize - 1));
    return *this;
}

ImageBuilder& ImageBuilder::Seed(uint32_t seed) {
    m_seed = seed;
    return *this;
}

std::vector<uint8_t> ImageBuilder::Build() const {
    std::vector<uint8_t> image;
    for (const ImageSectionSpec& s : m_sections) {
        uint8_t header[kFirmwareHeaderSize];
        StoreLe32(header, s.version);
        StoreLe32(header + 4, s.address);
        StoreLe32(header + 8,
                  s.overrideLength ? s.lengthWord : static_cast<uint32_t>(s.data.size()));
        // The four extra words fill offsets 12 to 27 and complete the 28 bytes.
        for (int w = 0; w < 4; ++w)
            StoreLe32(header + 12 + 4 * w, s.extraWords[w]);
        image.insert(image.end(), header, header + kFirmwareHeaderSize);
        image.insert(image.end(), s.data.begin(), s.data.end());
    }
    image.insert(image.end(), m_tail.begin(), m_tail.end());
    return image;
}

bool ImageBuilder::WriteTo(const std::string& path) const {
    return WriteFileBytes(path, Build());
}

ImageBuilder ImageBuilder::OneSection(uint32_t length, uint32_t version) {
    ImageBuilder b;
    b.AddSection(kFirstAddress, length, version);
    return b;
}

// ParseImage recognises the second section only if firstLength is a multiple of 32 and version is
// not 0.
ImageBuilder ImageBuilder::TwoSections(uint32_t firstLength, uint32_t atLength, uint32_t version) {
    ImageBuilder b;
    b.AddSection(kFirstAddress, firstLength, version);
    b.AddSection(kAtAddress, atLength, version);
    return b;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = OpenFile(path, "wb");
    if (f == nullptr)
        return false;
    // An empty vector may have no buffer at all: fwrite must not see its null.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write. Buffered bytes may reach the disk only now, so
    // a full disk can first show up here.
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

} // namespace sim
