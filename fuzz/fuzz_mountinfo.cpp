// Arbitrary text as /proc/self/mountinfo: libmount's reading of it and our choice of the visible
// whole mounts must never fail, and what they keep must follow their rules.
#include "linux/MountInfo.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace tarnwick;
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<MountEntry> mounts = ParseMountTable(text);
    for (const MountEntry& mount : mounts) {
        // Decoding escapes only ever shortens a field.
        if (mount.strMountPoint.size() > text.size() || mount.strRoot.size() > text.size()) {
            std::abort();
        }
    }
    const std::vector<MountEntry> visible = VisibleWholeMounts(mounts);
    if (visible.size() > mounts.size()) {
        std::abort();
    }
    std::set<std::string> mountPoints;
    std::set<std::pair<unsigned, unsigned>> devices;
    for (const MountEntry& mount : visible) {
        if (mount.strRoot != "/" || !mountPoints.insert(mount.strMountPoint).second ||
            !devices.insert({mount.nMajor, mount.nMinor}).second) {
            std::abort();
        }
    }
    return 0;
}
