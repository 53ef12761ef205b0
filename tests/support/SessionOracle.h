// Judges an update session from the outside: the image file's layout read
// here from the bytes (one or two sections of a 28-byte header of seven
// little-endian words — version, flash address, data length, four more —
// and their data), against what the virtual receiver stored and counted.
// It shares no code with the tool's own reading of images.
//
// A session that succeeded must have put every section of the file where it
// belongs and sent the end exactly once; a failed one must not have sent the
// end over a partial flash; an image that breaks the layout's rules gets
// nothing at all; progress never passes 100.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/FlashModel.h"

namespace oracle {

struct Section {
    std::vector<uint8_t> header; // 28 bytes
    uint32_t version = 0;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

struct Layout {
    bool valid = false;
    std::vector<Section> sections;
};

inline uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

// The rules of the format: a first section with data; after it either
// nothing, fewer than 28 stray bytes, or one more section that has data, a
// version other than 0, ends exactly at the end of the file and follows a
// first section of whole 32-byte chunks. Files over 16 MiB are refused.
inline Layout ParseLayout(const std::vector<uint8_t>& file) {
    Layout out;
    const uint64_t size = file.size();
    if (size < 28 || size > 16u * 1024 * 1024)
        return out;
    auto take = [&](uint64_t at) {
        Section s;
        s.header.assign(file.begin() + static_cast<long>(at),
                        file.begin() + static_cast<long>(at + 28));
        s.version = Word(file, at);
        s.address = Word(file, at + 4);
        const uint64_t length = Word(file, at + 8);
        if (at + 28 + length <= size)
            s.data.assign(file.begin() + static_cast<long>(at + 28),
                          file.begin() + static_cast<long>(at + 28 + length));
        return std::make_pair(s, at + 28 + length);
    };
    auto [first, firstEnd] = take(0);
    if (firstEnd > size || first.data.empty())
        return out;
    out.sections.push_back(first);
    if (size - firstEnd >= 28) {
        auto [second, secondEnd] = take(firstEnd);
        if (secondEnd != size || second.version == 0 || second.data.empty() ||
            first.data.size() % 32 != 0)
            return out;
        out.sections.push_back(second);
    }
    out.valid = true;
    return out;
}

// What the receiver holds is exactly the layout's sections: the first
// header and data (no byte more), the second section's range erased and
// written 32 bytes at a time from its address.
inline std::string FlashHolds(const sim::FlashModel& flash, const Layout& layout) {
    const Section& first = layout.sections[0];
    if (!flash.headerReceived)
        return "no header";
    if (!std::equal(first.header.begin(), first.header.end(), flash.header.begin()))
        return "header differs";
    if (flash.firmwareData != first.data)
        return "first section: " + std::to_string(flash.firmwareData.size()) + " bytes stored of " +
               std::to_string(first.data.size()) + ", or other bytes";
    if (layout.sections.size() == 1)
        return flash.bootWrites.empty() && flash.erased.empty() ? ""
                                                                : "boot writes or an erase "
                                                                  "without a second section";
    const Section& at = layout.sections[1];
    const std::size_t writes = (at.data.size() + 31) / 32;
    if (flash.erased.size() != 1 || flash.erased[0].address != at.address ||
        flash.erased[0].length < at.data.size())
        return "the second section's range was not erased once";
    if (flash.bootWrites.size() != writes)
        return std::to_string(flash.bootWrites.size()) + " boot writes of " +
               std::to_string(writes);
    for (std::size_t i = 0; i < writes; ++i) {
        const sim::BootWrite& w = flash.bootWrites[i];
        const std::size_t from = i * 32;
        const std::size_t n = std::min<std::size_t>(32, at.data.size() - from);
        if (w.address != at.address + from || w.sectionLength != at.data.size() ||
            !std::equal(w.data.begin(), w.data.begin() + static_cast<long>(n),
                        at.data.begin() + static_cast<long>(from)))
            return "boot write " + std::to_string(i) + " differs";
    }
    return "";
}

struct Observed {
    bool succeeded = false;
    const sim::FlashModel* flash = nullptr;
    uint64_t headers = 0;      // SET_FIRMWARE_HEADER frames the receiver got
    uint64_t dataOut = 0;      // data chunks and boot writes it got
    uint64_t ends = 0;         // SET_FIRMWARE_END frames it got
    std::vector<int> progress; // positions shown
};

// Empty when the session kept the rules; else what it broke.
inline std::string Judge(const std::vector<uint8_t>& confirmedFile, const Observed& o) {
    const Layout layout = ParseLayout(confirmedFile);
    for (int p : o.progress)
        if (p < 0 || p > 100)
            return "progress at " + std::to_string(p);
    if (!layout.valid) {
        if (o.succeeded)
            return "an image that breaks the format succeeded";
        if (o.headers + o.dataOut + o.ends != 0)
            return "an image that breaks the format reached the receiver";
        return "";
    }
    const std::string holds = FlashHolds(*o.flash, layout);
    if (o.succeeded) {
        if (o.ends != 1)
            return "success with " + std::to_string(o.ends) + " end frames";
        if (!holds.empty())
            return "success, but " + holds;
        return "";
    }
    if (o.ends > 1)
        return "a failed session sent " + std::to_string(o.ends) + " end frames";
    if (o.ends == 1 && !holds.empty())
        return "a failed session sent the end over a partial flash: " + holds;
    return "";
}

} // namespace oracle
