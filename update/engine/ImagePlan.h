// The one look at a firmware image that everything uses: the file is read
// once into memory and checked whole, and the result says what goes to the
// receiver — each section's address, length and bytes, and the 32-byte
// pieces (data chunks or boot writes) each takes. `info`, every confirmation
// and the session read the same plan; the file is never read again, so a
// file changed after its confirmation changes nothing that is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// No receiver's flash comes near this; anything larger is refused before a
// byte of it is read.
constexpr uint64_t FIRMWARE_FILE_MAX = 16 * 1024 * 1024;

struct ImageSection {
    uint64_t fileOffset = 0; // of its 28-byte header
    uint32_t version = 0;    // header word 0
    uint32_t address = 0;    // header word 1
    uint32_t length = 0;     // header word 2: data bytes
    bool boot = false;       // the AT section, written through the boot loader
    uint32_t pieces = 0;     // 32-byte data chunks or boot writes it takes
};

enum class ImageVerdict {
    Ok,
    Unreadable,       // cannot be opened or read
    TooLarge,         // larger than FIRMWARE_FILE_MAX
    Empty,            // no bytes at all
    ShortHeader,      // fewer bytes than one header
    TotalZero,        // a section's length runs past the end of the file
    EmptySection,     // a section holds no data
    ATHeaderRejected, // what follows the first section is no acceptable second section
    FirstNotAligned,  // a second section follows a first whose length is no multiple of 32
};

struct ImagePlan {
    ImageVerdict verdict = ImageVerdict::Unreadable;
    uint64_t fileSize = 0;
    uint32_t totalLength = 0;    // data bytes of all sections (what the progress counts)
    uint32_t confirmVersion = 0; // header word 0 of the first section
    // Ok: the sections that go out. Otherwise the ones the check got past,
    // which help to see what is wrong further on.
    std::vector<ImageSection> sections;
    // The file as read (empty when refused before reading it).
    std::vector<uint8_t> bytes;

    bool Ok() const { return verdict == ImageVerdict::Ok; }
    // The 28 header bytes and the data of section i (Ok plans only).
    const uint8_t* Header(std::size_t i) const { return bytes.data() + sections[i].fileOffset; }
    const uint8_t* Data(std::size_t i) const { return Header(i) + 28; }
};

// path is the file name as bytes (as fopen takes it; UTF-8 on Windows).
ImagePlan PlanFirmwareImage(const std::string& path);
// path as a window's file dialog gives it.
ImagePlan PlanFirmwareImage(const std::wstring& path);
// The check of bytes already in memory.
ImagePlan PlanFirmwareBytes(std::vector<uint8_t> bytes);

// Why an image is refused, in a few words; empty for Ok.
std::string ImageVerdictText(ImageVerdict verdict);
