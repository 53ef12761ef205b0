/*
 * Turns the text of a mountinfo file into mount entries and picks out the visible mounts of whole
 * filesystems. ParseMountInfo splits each line at spaces and then decodes the escapes in its
 * paths, skipping lines it cannot read. VisibleWholeMounts needs the entries in file order,
 * because that order tells which mount lies on top.
 */
#include "MountInfo.h"

#include <charconv>
#include <set>
#include <utility>

namespace tarnwick {

namespace {

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The fields are views into the line, valid only while its text lives. Splitting has to come
// before decoding, as a space inside a path is still written \040 here.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t nPos = 0;
    while (nPos < line.size()) {
        const size_t nStart = line.find_first_not_of(' ', nPos);
        if (nStart == std::string_view::npos) {
            break;
        }
        size_t nEnd = line.find(' ', nStart);
        if (nEnd == std::string_view::npos) {
            nEnd = line.size();
        }
        fields.push_back(line.substr(nStart, nEnd - nStart));
        nPos = nEnd;
    }
    return fields;
}

bool ParseDeviceNumber(std::string_view field, unsigned& nMajor, unsigned& nMinor) {
    const size_t nColon = field.find(':');
    if (nColon == std::string_view::npos) {
        return false;
    }
    const char* pEnd = field.data() + field.size();
    auto [pMajorEnd, ecMajor] = std::from_chars(field.data(), field.data() + nColon, nMajor);
    auto [pMinorEnd, ecMinor] = std::from_chars(field.data() + nColon + 1, pEnd, nMinor);
    // Each number must use up its whole part: 8:17 passes, while 8:17x and 8: fail.
    return ecMajor == std::errc() && pMajorEnd == field.data() + nColon && ecMinor == std::errc() &&
           pMinorEnd == pEnd;
}

} // namespace

std::string DecodeMountField(std::string_view field) {
    std::string str;
    str.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
            IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            // For \040 the digits give 0, 4 << 3 and 0, that is 32, a space.
            str.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                            ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            str.push_back(field[i]);
        }
    }
    return str;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    size_t nPos = 0;
    while (nPos < text.size()) {
        size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string_view::npos) {
            nEnd = text.size();
        }
        const std::vector<std::string_view> fields = SplitFields(text.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;

        // id parent major:minor root mount-point options [optional...] - type source super-options
        MountEntry entry;
        if (fields.size() < 5 || !ParseDeviceNumber(fields[2], entry.nMajor, entry.nMinor)) {
            continue;
        }
        entry.strRoot = DecodeMountField(fields[3]);
        entry.strMountPoint = DecodeMountField(fields[4]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountEntry> VisibleWholeMounts(const std::vector<MountEntry>& mounts) {
    std::vector<MountEntry> visible;
    std::set<std::string> seenMountPoints;
    // Walk backwards: the last mount on a point is the one on top.
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
        // The mount point is marked as seen before the root is tested, so a subfolder mounted on
        // top still hides a whole mount beneath it: with / and then /sub of some device mounted on
        // /mnt, neither is listed.
        if (seenMountPoints.insert(it->strMountPoint).second && it->strRoot == "/") {
            visible.push_back(*it);
        }
    }
    std::vector<MountEntry> result;
    std::set<std::pair<unsigned, unsigned>> seenDevices;
    // The visible list is in reverse, so this second backward walk restores file order; a device
    // mounted on /media/a and then on /media/b is listed once, under /media/a.
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        if (seenDevices.insert({it->nMajor, it->nMinor}).second) {
            result.push_back(*it);
        }
    }
    return result;
}

} // namespace tarnwick
