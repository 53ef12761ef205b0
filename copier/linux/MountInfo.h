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

// The mounts a mountinfo file (such as /proc/self/mountinfo) lists, in its order, as libmount
// reads them (escapes decoded, optional fields skipped); lines it cannot read are left out.
std::vector<MountEntry> ReadMountTable(const std::string& strPath);
// The same from the text of such a file.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// The mounts through which a whole filesystem can be reached: bind mounts of a subfolder are
// dropped, a mount hidden by a later mount on the same point is dropped, and a device mounted at
// several points keeps only its first one.
std::vector<MountEntry> VisibleWholeMounts(const std::vector<MountEntry>& mounts);

} // namespace tarnwick
