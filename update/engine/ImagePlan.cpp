/*
 * Turns a firmware image file into a checked ImagePlan. Both path overloads open the file and hand
 * it to ReadWhole, which reads it within the size bound and passes the bytes to PlanFirmwareBytes;
 * callers that already hold the bytes start there. That check walks the layout from offset 0: one
 * section, then an optional boot section behind it. A refusal carries its verdict in the plan,
 * which ImageVerdictText turns into words.
 */
#include "engine/ImagePlan.h"

#include <cstdio>
#include <memory>

#include "common/FileOpen.h"
#include "engine/FirmwareImage.h"

namespace {

// 64 bits wide so that a header plus a hostile-looking length cannot wrap: 0xFFFFFFFF + 28 would
// be 27 in 32 bits and pass the end-of-file test.
constexpr uint64_t kHeader = 28;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool SeekTo(FILE* file, int64_t offset, int whence) {
#if defined(_WIN32)
    return _fseeki64(file, offset, whence) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

int64_t Tell(FILE* file) {
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return static_cast<int64_t>(ftello(file));
#endif
}

// Does no bounds check of its own: the caller must have made sure that a whole header lies at
// offset.
ImageSection SectionAt(const std::vector<uint8_t>& bytes, uint64_t offset, bool boot) {
    ImageSection s;
    s.fileOffset = offset;
    s.version = ReadLE32(bytes.data() + offset);
    s.address = ReadLE32(bytes.data() + offset + 4);
    s.length = ReadLE32(bytes.data() + offset + 8);
    s.boot = boot;
    // Rounds up, so a short last chunk counts: 100 bytes give (100 + 31) / 32 = 4 pieces. The sum
    // is 64-bit because length is not yet checked here.
    s.pieces =
        static_cast<uint32_t>((uint64_t{s.length} + FIRMWARE_CHUNK_SIZE - 1) / FIRMWARE_CHUNK_SIZE);
    return s;
}

// The whole file, or a verdict why not. A size the system states that is
// above the bound refuses the file at once; a file that grows past it while
// it is read is refused as soon as it does.
ImagePlan ReadWhole(FILE* image) {
    // The verdict starts as Unreadable, so each bare return of plan below reports a failed open,
    // read or seek.
    ImagePlan plan;
    std::unique_ptr<FILE, FileCloser> file(image);
    if (!file)
        return plan; // Unreadable
    uint8_t probe[1];
    // A directory opens but gives no bytes and an error.
    const std::size_t got = std::fread(probe, 1, sizeof probe, file.get());
    if (std::ferror(file.get()))
        return plan;
    if (got == 0) {
        plan.verdict = ImageVerdict::Empty;
        return plan;
    }
    // Stays 0 if the size cannot be learned; the bound is then enforced by the read loop alone.
    uint64_t stated = 0;
    if (SeekTo(file.get(), 0, SEEK_END)) {
        const int64_t end = Tell(file.get());
        if (end > 0)
            stated = static_cast<uint64_t>(end);
    }
    if (stated > FIRMWARE_FILE_MAX) {
        plan.verdict = ImageVerdict::TooLarge;
        plan.fileSize = stated;
        return plan;
    }
    // Goes back over the probe byte and the seek to the end; otherwise the loop would miss the
    // start of the image.
    if (!SeekTo(file.get(), 0, SEEK_SET))
        return plan;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(stated));
    uint8_t block[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file.get());
        // Tested before the insert, so bytes never grows past the bound. The fileSize reported
        // here is what was read so far, not the full size.
        if (bytes.size() + n > FIRMWARE_FILE_MAX) {
            plan.verdict = ImageVerdict::TooLarge;
            plan.fileSize = bytes.size() + n;
            return plan;
        }
        bytes.insert(bytes.end(), block, block + n);
        // A short count means end of file or an error, which ferror tells apart after the loop.
        if (n < sizeof block)
            break;
    }
    if (std::ferror(file.get()))
        return plan;
    return PlanFirmwareBytes(std::move(bytes));
}

} // namespace

// Example: 160 bytes with a first length of 64. The first section ends at 28 + 64 = 92, leaving 68
// bytes, enough for a header. A second length of 40 ends at 92 + 28 + 40 = 160, exactly the file
// size, and 64 is a multiple of 32, so the plan is Ok with totalLength 104.
ImagePlan PlanFirmwareBytes(std::vector<uint8_t> bytes) {
    ImagePlan plan;
    plan.fileSize = bytes.size();
    plan.bytes = std::move(bytes);
    const std::vector<uint8_t>& b = plan.bytes;
    const uint64_t size = b.size();
    // Frees the image but keeps fileSize and the sections found so far, so Header and Data must
    // not be used on a refused plan.
    auto refuse = [&plan](ImageVerdict v) {
        plan.verdict = v;
        plan.bytes.clear();
        plan.bytes.shrink_to_fit();
        return std::move(plan);
    };
    if (size > FIRMWARE_FILE_MAX)
        return refuse(ImageVerdict::TooLarge);
    if (size == 0)
        return refuse(ImageVerdict::Empty);
    if (size < kHeader)
        return refuse(ImageVerdict::ShortHeader);

    plan.sections.push_back(SectionAt(b, 0, false));
    const ImageSection first = plan.sections[0];
    plan.confirmVersion = first.version;
    const uint64_t firstEnd = kHeader + first.length;
    if (firstEnd > size)
        return refuse(ImageVerdict::TotalZero);
    if (first.length == 0)
        return refuse(ImageVerdict::EmptySection);

    // Fewer bytes than a header after the only section are a stray tail:
    // accepted, and never sent. Anything longer is a second section.
    const uint64_t rest = size - firstEnd;
    if (rest >= kHeader) {
        const ImageSection at = SectionAt(b, firstEnd, true);
        const uint64_t atEnd = firstEnd + kHeader + at.length;
        if (atEnd > size)
            return refuse(ImageVerdict::TotalZero);
        // No stray tail is accepted here, unlike after a lone first section. An end past the file
        // was refused above, so a mismatch now means bytes left over.
        if (at.version == 0 || atEnd != size)
            return refuse(ImageVerdict::ATHeaderRejected);
        if (at.length == 0)
            return refuse(ImageVerdict::EmptySection);
        // The receiver takes the first section in whole chunks; the boot
        // section starts on a chunk of its own.
        if (first.length % FIRMWARE_CHUNK_SIZE != 0)
            return refuse(ImageVerdict::FirstNotAligned);
        plan.sections.push_back(at);
    }
    uint64_t total = 0;
    for (const ImageSection& s : plan.sections)
        total += s.length;
    plan.totalLength = static_cast<uint32_t>(total); // at most FIRMWARE_FILE_MAX
    plan.verdict = ImageVerdict::Ok;
    return plan;
}

ImagePlan PlanFirmwareImage(const std::string& path) {
    return ReadWhole(OpenFile(path, "rb"));
}

ImagePlan PlanFirmwareImage(const std::wstring& path) {
    // An empty name is not opened at all; the default plan already says Unreadable.
    if (path.empty())
        return ImagePlan{};
    return ReadWhole(OpenFile(path, "rb"));
}

std::string ImageVerdictText(ImageVerdict verdict) {
    // Without a default case, compilers can warn when a new verdict has no text; the return below
    // covers values outside the enum.
    switch (verdict) {
    case ImageVerdict::Ok:
        return {};
    case ImageVerdict::Unreadable:
        return "it cannot be opened or read";
    case ImageVerdict::TooLarge:
        return "it is larger than 16 MiB, far more than any receiver image";
    case ImageVerdict::Empty:
        return "it is empty";
    case ImageVerdict::ShortHeader:
        return "it is shorter than one 28-byte section header";
    case ImageVerdict::TotalZero:
        return "a section's length runs past the end of the file";
    case ImageVerdict::EmptySection:
        return "a section holds no data";
    case ImageVerdict::ATHeaderRejected:
        return "its second (AT) section header is refused: its version is 0 or its data does not "
               "end at the end of the file";
    case ImageVerdict::FirstNotAligned:
        return "a second (AT) section follows a first section whose length is not a multiple of "
               "32 bytes";
    }
    return "unknown";
}
