#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct MountEntry {
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    std::string strRoot;       // the folder of the filesystem that is mounted ("/" for all of it)
    std::string strMountPoint; // decoded
};

// Turns the octal escapes of a mountinfo field (\040 space, \011, \012, \134) back into bytes.
std::string DecodeMountField(std::string_view field);

// Parses the text of /proc/<pid>/mountinfo; malformed lines are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mounts through which a whole filesystem can be reached: bind mounts of a subfolder are
// dropped, a mount hidden by a later mount on the same point is dropped, and a device mounted at
// several points keeps only its first one.
std::vector<MountEntry> VisibleWholeMounts(const std::vector<MountEntry>& mounts);

} // namespace tarnwick
