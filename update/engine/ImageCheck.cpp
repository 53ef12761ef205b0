/*
 * Walks a firmware file the way a session would send it, without sending, and records the sections
 * and a verdict. The public functions only open the file; CheckOpenImage takes over the handle,
 * tests header, size and total length, then steps through the chunks. It returns at the first
 * failure, so the result still holds what was found up to there.
 */
#include "ImageCheck.h"

#include <cstdio>
#include <memory>

#include "FirmwareImage.h"
#include "PublicFunc.h"
#include "UpdateWindow.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Seeks from the start of the file, so the position left by earlier reads does not matter. Fewer
// than n bytes left also gives false.
bool ReadAt(FILE* file, uint64_t offset, uint8_t* out, std::size_t n) {
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    return std::fread(out, 1, n, file) == n;
}

ImageSection SectionAt(uint64_t offset, const uint8_t* header, bool boot) {
    ImageSection s;
    s.fileOffset = offset;
    s.version = ReadLE32(header);
    s.address = ReadLE32(header + 4);
    s.length = ReadLE32(header + 8);
    s.boot = boot;
    return s;
}

ImageCheck CheckOpenImage(FILE* image) {
    ImageCheck check;
    // Taken over before the null test, so every return below closes the file; a null handle is not
    // passed to the closer.
    std::unique_ptr<FILE, FileCloser> file(image);
    if (!file)
        return check; // Unreadable
    uint8_t header[FIRMWARE_HEADER_SIZE];
    // A directory opens but gives no bytes and an error.
    const std::size_t got = std::fread(header, 1, sizeof header, file.get());
    // Tested before the size, so that a read error stays Unreadable, the default verdict, and is
    // not taken for an empty or short file.
    if (std::ferror(file.get()))
        return check;
    if (std::fseek(file.get(), 0, SEEK_END) != 0 || std::ftell(file.get()) < 0)
        return check;
    check.fileSize = static_cast<uint64_t>(std::ftell(file.get()));
    // Must come before the header test, which an empty file would fail too.
    if (check.fileSize == 0) {
        check.verdict = ImageVerdict::Empty;
        return check;
    }
    if (got < sizeof header) {
        check.verdict = ImageVerdict::ShortHeader;
        return check;
    }
    check.confirmVersion = ReadLE32(header);
    check.sections.push_back(SectionAt(0, header, false));

    check.totalLength = MeasureFirmwareImage(file.get());
    if (check.totalLength == 0) {
        check.verdict = ImageVerdict::TotalZero;
        return check;
    }

    // The session's own course: 32-byte chunks from just after the first
    // header; once the first section's length is out, a second header is
    // read from wherever the chunks left off.
    uint64_t pos = FIRMWARE_HEADER_SIZE;
    uint64_t sent = 0;
    uint64_t sectionLength = check.sections[0].length;
    bool boot = false;
    // Chunks are cut by the end of the file, not by a section's end. A first section of 64 bytes
    // takes pos from 28 to 60 to 92, and the second header is read at 92; one of 40 bytes also
    // needs two chunks and leads to 92.
    for (;;) {
        const uint64_t left = check.fileSize > pos ? check.fileSize - pos : 0;
        const uint64_t n = left < FIRMWARE_CHUNK_SIZE ? left : FIRMWARE_CHUNK_SIZE;
        // Data is still owed here, since sent is below the total. Every other pass moves pos
        // forward, so the loop ends.
        if (n == 0) {
            check.verdict = ImageVerdict::DataRunsOut;
            return check;
        }
        pos += n;
        sent += n;
        // sent counts data without headers. Testing it first lets an image with one section finish
        // without a search for a second header.
        if (sent >= check.totalLength)
            break;
        // Once boot is set no further header is looked for, so there are at most two sections.
        if (sent < sectionLength || boot)
            continue;
        uint8_t at[FIRMWARE_HEADER_SIZE];
        if (!ReadAt(file.get(), pos, at, sizeof at))
            break; // a short second header ends the image
        if (!ATHeaderFits(at, pos + FIRMWARE_HEADER_SIZE, check.fileSize)) {
            check.verdict = ImageVerdict::ATHeaderRejected;
            return check;
        }
        // Recorded before pos moves on, because fileOffset is the header's place and not that of
        // its data.
        check.sections.push_back(SectionAt(pos, at, true));
        pos += FIRMWARE_HEADER_SIZE;
        sectionLength = check.sections.back().length;
        boot = true;
    }
    check.verdict = ImageVerdict::Ok;
    return check;
}

} // namespace

ImageCheck CheckFirmwareImage(const std::string& path) {
#if defined(_WIN32)
    // Paths are UTF-8 here; the narrow open would read them in the ANSI code page.
    return CheckOpenImage(_wfopen(Utf8ToWide(path).c_str(), L"rb"));
#else
    return CheckOpenImage(std::fopen(path.c_str(), "rb"));
#endif
}

ImageCheck CheckFirmwareImage(const std::wstring& path) {
    if (path.empty())
        return ImageCheck{};
#if defined(_WIN32)
    return CheckOpenImage(_wfopen(path.c_str(), L"rb"));
#else
    // The way the session opens it (FirmwareImage.cpp).
    const char* bytes = WideToAnsiStatic(path.c_str());
    // A name that converts to nothing goes on as a null handle and is reported as Unreadable.
    return CheckOpenImage(bytes[0] == '\0' ? nullptr : std::fopen(bytes, "rb"));
#endif
}

// The reasons are clauses without capital or full stop, to be set into a caller's sentence. The
// last return serves a value outside the enumeration.
std::string ImageVerdictText(ImageVerdict verdict) {
    switch (verdict) {
    case ImageVerdict::Ok:
        return {};
    case ImageVerdict::Unreadable:
        return "it cannot be opened or read";
    case ImageVerdict::Empty:
        return "it is empty";
    case ImageVerdict::ShortHeader:
        return "it is shorter than one 28-byte section header";
    case ImageVerdict::TotalZero:
        return "its sections' lengths do not fit the file (total length 0)";
    case ImageVerdict::ATHeaderRejected:
        return "its second (AT) section header is refused: its version is 0 or its data does not "
               "end at the end of the file";
    case ImageVerdict::DataRunsOut:
        return "the file ends before all of its data is sent";
    }
    return "unknown";
}
