/*
 * Checks the data a virtual receiver has stored against the firmware image that should have been
 * sent. The image is first split into a first section and an optional AT section. The first
 * section's data is compared in order of arrival, while the AT section is rebuilt from boot writes
 * by flash address. The steps append to one list of differences and go on after a mismatch, so one
 * run can report several problems, and an empty list means a match. The flash model itself is only
 * read.
 */
#include "sim/FlashModel.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "sim/ReceiverWire.h"

namespace sim {

// Reads word i in little-endian order; i must be 0 to 6, as the 28 bytes hold seven words. Word 2,
// for example, is bytes 8 to 11, the section length.
uint32_t FlashModel::HeaderWord(int i) const {
    return LoadLe32(header.data() + 4 * i);
}

// The ranges may be in any order, which is why the list is scanned again after progress. For 0x40
// bytes at 0x100 with ranges 0x120-0x140 and 0x100-0x120, the first pass gets to 0x120 and the
// second to 0x140. A length of 0 counts as erased.
bool FlashModel::IsErased(uint32_t address, uint32_t length) const {
    // Ranges may touch or overlap; walk forward through whatever covers address.
    uint64_t at = address;
    // Computed in 64 bits, because a range that ends at the top of the address space would wrap to
    // 0 in 32.
    const uint64_t end = static_cast<uint64_t>(address) + length;
    // A pass that finds no range covering the current address means a gap, and ends the search.
    bool moved = true;
    while (at < end && moved) {
        moved = false;
        for (const ErasedRange& r : erased) {
            const uint64_t rEnd = static_cast<uint64_t>(r.address) + r.length;
            if (r.address <= at && at < rEnd) {
                at = rEnd;
                moved = true;
            }
        }
    }
    return at >= end;
}

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// kind added later.
const char* KindName(FlashDiffKind kind) {
    switch (kind) {
    case FlashDiffKind::ImageUnreadable:
        return "image unreadable";
    case FlashDiffKind::HeaderMissing:
        return "header missing";
    case FlashDiffKind::HeaderDiffers:
        return "header differs";
    case FlashDiffKind::MissingBytes:
        return "missing bytes";
    case FlashDiffKind::ExtraBytes:
        return "extra bytes";
    case FlashDiffKind::WrongBytes:
        return "wrong bytes";
    case FlashDiffKind::NotErased:
        return "not erased";
    case FlashDiffKind::WrittenOutsideErased:
        return "written outside an erased range";
    case FlashDiffKind::WrongAddress:
        return "write outside the section";
    case FlashDiffKind::WrittenTwice:
        return "written twice";
    case FlashDiffKind::TailNotBlank:
        return "padding after the section is not 0xFF";
    case FlashDiffKind::UnexpectedBootWrites:
        return "boot writes without an AT section";
    }
    return "?";
}

// Reads just the header and leaves data empty. The caller must have made sure that 28 bytes are
// there from pos on. The last 16 of them are kept only in raw form.
ImageSection ReadSection(const std::vector<uint8_t>& image, std::size_t pos) {
    ImageSection s;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(pos), 28, s.header.begin());
    s.version = LoadLe32(s.header.data());
    s.address = LoadLe32(s.header.data() + 4);
    s.length = LoadLe32(s.header.data() + 8);
    return s;
}

// Compares received bytes with expected ones; offsets are reported from base.
void CompareBytes(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got,
                  int section, uint32_t base, std::vector<FlashDifference>& out) {
    const std::size_t common = std::min(expected.size(), got.size());
    // The value common doubles as "no difference found yet", since no index in the loop can reach
    // it.
    std::size_t first = common;
    uint32_t wrong = 0;
    for (std::size_t i = 0; i < common; ++i) {
        if (expected[i] != got[i]) {
            if (first == common)
                first = i;
            ++wrong;
        }
    }
    // Wrong bytes and a wrong length are reported separately. With 64 bytes expected and 70
    // received, of which bytes 3 and 9 differ, the list gets WrongBytes at 3 with count 2 and
    // ExtraBytes at 64 with count 6.
    if (wrong != 0)
        out.push_back(
            {FlashDiffKind::WrongBytes, section, base + static_cast<uint32_t>(first), wrong});
    if (got.size() < expected.size())
        out.push_back({FlashDiffKind::MissingBytes, section, base + static_cast<uint32_t>(common),
                       static_cast<uint32_t>(expected.size() - common)});
    if (got.size() > expected.size())
        out.push_back({FlashDiffKind::ExtraBytes, section, base + static_cast<uint32_t>(common),
                       static_cast<uint32_t>(got.size() - common)});
}

// The order of the boot writes does not matter here, except that the first byte written to an
// address is the one compared.
void CompareAtSection(const FlashModel& flash, const ImageSection& at,
                      std::vector<FlashDifference>& out) {
    if (!flash.IsErased(at.address, at.length))
        out.push_back({FlashDiffKind::NotErased, 1, at.address, at.length});

    const uint64_t sectionEnd = static_cast<uint64_t>(at.address) + at.length;
    std::map<uint32_t, uint8_t> written; // flash address -> byte, inside the section
    for (const BootWrite& w : flash.bootWrites) {
        const uint64_t wEnd = static_cast<uint64_t>(w.address) + w.data.size();
        // Tested before the section bounds, so a stray write to a range that was not erased gives
        // two differences.
        if (!flash.IsErased(w.address, static_cast<uint32_t>(w.data.size())))
            out.push_back({FlashDiffKind::WrittenOutsideErased, 1, w.address,
                           static_cast<uint32_t>(w.data.size())});
        // Only the start address decides. A write that starts inside and runs past the end is
        // accepted, and its surplus is checked as padding below.
        if (w.address < at.address || w.address >= sectionEnd) {
            out.push_back(
                {FlashDiffKind::WrongAddress, 1, w.address, static_cast<uint32_t>(w.data.size())});
            continue;
        }
        bool twice = false;
        for (uint64_t a = w.address; a < wEnd; ++a) {
            const uint8_t byte = w.data[static_cast<std::size_t>(a - w.address)];
            // Example: a section of 40 bytes at 0x1000 ends at 0x1028. A 32-byte write at 0x1020
            // fills its last 8 bytes, and the other 24 must be 0xFF. The count reported runs from
            // the first byte that is not 0xFF to the end of the write.
            if (a >= sectionEnd) {
                if (byte != 0xFF) {
                    out.push_back({FlashDiffKind::TailNotBlank, 1, static_cast<uint32_t>(a),
                                   static_cast<uint32_t>(wEnd - a)});
                    break;
                }
                continue;
            }
            // emplace keeps an existing byte and returns false for it. The flag collects this over
            // the whole write, so that an overlap gives one difference per write and not one per
            // byte.
            twice |= !written.emplace(static_cast<uint32_t>(a), byte).second;
        }
        if (twice)
            out.push_back(
                {FlashDiffKind::WrittenTwice, 1, w.address, static_cast<uint32_t>(w.data.size())});
    }

    // Missing and wrong bytes, as runs over the section.
    uint32_t wrong = 0, firstWrong = 0, missing = 0, firstMissing = 0;
    // ParseImage sets hasAt only when data holds exactly length bytes, so the index stays in
    // range. Each kind gives at most one difference with the first address and the total, even if
    // the bytes are scattered.
    for (uint32_t i = 0; i < at.length; ++i) {
        const uint32_t a = at.address + i;
        auto it = written.find(a);
        if (it == written.end()) {
            if (missing++ == 0)
                firstMissing = a;
        } else if (it->second != at.data[i]) {
            if (wrong++ == 0)
                firstWrong = a;
        }
    }
    if (wrong != 0)
        out.push_back({FlashDiffKind::WrongBytes, 1, firstWrong, wrong});
    if (missing != 0)
        out.push_back({FlashDiffKind::MissingBytes, 1, firstMissing, missing});
}

} // namespace

// Returns as soon as a test fails, with what is known so far: before valid is set the image is
// unusable, and after it the first section stands alone.
ParsedImage ParseImage(const std::vector<uint8_t>& image) {
    ParsedImage p;
    if (image.size() < kFirmwareHeaderSize)
        return p;
    p.first = ReadSection(image, 0);
    // The length word comes from the file and can be anything up to 0xFFFFFFFF. In 64 bits the sum
    // cannot wrap around and slip past the size check.
    const uint64_t firstEnd = kFirmwareHeaderSize + static_cast<uint64_t>(p.first.length);
    if (firstEnd > image.size())
        return p;
    p.first.data.assign(image.begin() + kFirmwareHeaderSize,
                        image.begin() + static_cast<std::ptrdiff_t>(firstEnd));
    p.valid = true;

    // The subtraction cannot go below zero, as firstEnd was checked against the size above. With
    // chunks of 32 bytes, a first length of 64 passes and 70 does not.
    if (p.first.length % kMaxChunk != 0 || image.size() - firstEnd < kFirmwareHeaderSize)
        return p;
    ImageSection at = ReadSection(image, static_cast<std::size_t>(firstEnd));
    const uint64_t atData = firstEnd + kFirmwareHeaderSize;
    // The end must match exactly: a single byte after the data makes the whole remainder not count
    // as an AT section.
    if (at.version == 0 || atData + at.length != image.size())
        return p;
    at.data.assign(image.begin() + static_cast<std::ptrdiff_t>(atData), image.end());
    p.at = std::move(at);
    p.hasAt = true;
    return p;
}

std::vector<FlashDifference> CompareFlashWithImage(const FlashModel& flash,
                                                   const std::vector<uint8_t>& image) {
    std::vector<FlashDifference> out;
    const ParsedImage p = ParseImage(image);
    if (!p.valid) {
        out.push_back({FlashDiffKind::ImageUnreadable, 0, 0, 0});
        return out;
    }

    // A missing header does not end the comparison, so the data below is still checked.
    if (!flash.headerReceived) {
        out.push_back({FlashDiffKind::HeaderMissing, 0, 0, 28});
    } else {
        // Both headers are 28 bytes long, so the second one needs no end iterator. Only the first
        // differing offset is reported, with a count of 1 however many bytes differ.
        auto mismatch =
            std::mismatch(p.first.header.begin(), p.first.header.end(), flash.header.begin());
        if (mismatch.first != p.first.header.end())
            out.push_back({FlashDiffKind::HeaderDiffers, 0,
                           static_cast<uint32_t>(mismatch.first - p.first.header.begin()), 1});
    }
    // Offsets in the data count from 0 after the header, not from the start of the file.
    CompareBytes(p.first.data, flash.firmwareData, 0, 0, out);

    // Without an AT section, the count is the number of boot writes and the address is that of the
    // first one.
    if (p.hasAt)
        CompareAtSection(flash, p.at, out);
    else if (!flash.bootWrites.empty())
        out.push_back({FlashDiffKind::UnexpectedBootWrites, 1, flash.bootWrites.front().address,
                       static_cast<uint32_t>(flash.bootWrites.size())});
    return out;
}

std::vector<FlashDifference> CompareFlashWithImageFile(const FlashModel& flash,
                                                       const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {{FlashDiffKind::ImageUnreadable, 0, 0, 0}};
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector, which ParseImage turns down as too short.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    return CompareFlashWithImage(flash, image);
}

// Gives lines such as "missing bytes: section 0, offset 0x40, 6 byte(s)". snprintf keeps the text
// within the buffer.
std::string FlashDifference::ToString() const {
    char text[160];
    std::snprintf(text, sizeof text, "%s: section %d, %s 0x%x, %u byte(s)", KindName(kind), section,
                  section == 0 ? "offset" : "address", address, count);
    return text;
}

// Puts each difference on its own line; an empty list gives an empty string.
std::string ToString(const std::vector<FlashDifference>& diffs) {
    std::string s;
    for (const FlashDifference& d : diffs) {
        s += d.ToString();
        s += '\n';
    }
    return s;
}

} // namespace sim
