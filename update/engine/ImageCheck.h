// A look at a firmware image before any device is touched: what the update
// session would send from it and whether it would fail, found by the same
// walk and header test the session uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageSection {
    uint64_t fileOffset = 0; // of its 28-byte header
    uint32_t version = 0;    // header word 0
    uint32_t address = 0;    // header word 1
    uint32_t length = 0;     // header word 2: data bytes
    bool boot = false;       // the AT section, written through the boot loader
};

enum class ImageVerdict {
    Ok,
    Unreadable,       // cannot be opened or read
    Empty,            // no bytes at all
    ShortHeader,      // fewer bytes than one header
    TotalZero,        // the sections' lengths do not fit the file (the session's "total 0")
    ATHeaderRejected, // a second header follows but is refused ("AT header err")
    DataRunsOut,      // the file ends before the measured data is sent
};

struct ImageCheck {
    ImageVerdict verdict = ImageVerdict::Unreadable;
    uint64_t fileSize = 0;
    uint32_t totalLength = 0;           // the session's total (bytes the progress counts)
    uint32_t confirmVersion = 0;        // header word 0 of the first section
    std::vector<ImageSection> sections; // as the session sends them
    bool Ok() const { return verdict == ImageVerdict::Ok; }
};

// path is the file name as bytes (as fopen takes it).
ImageCheck CheckFirmwareImage(const std::string& path);
// path as a window's file dialog gives it, opened as the session opens it.
ImageCheck CheckFirmwareImage(const std::wstring& path);

// Why an image is refused, in a few words; empty for Ok.
std::string ImageVerdictText(ImageVerdict verdict);
