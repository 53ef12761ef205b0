// What writing an image does to the receiver's version, as the question and
// --yes judge it.
#pragma once

#include <cstdint>
#include <string>

enum class VersionChange {
    Unknown,   // the receiver's version is not known
    Upgrade,   // the image is newer
    Reinstall, // the image carries the version the receiver runs
    Downgrade, // the image is older
};

// Version words: bits 0-15 the version times 100, bits 16-23 the beta
// number. A beta comes before the release of the same version, a later beta
// after an earlier one; the other bits do not count. VERSION_UNREADABLE and
// VERSION_UNKNOWN as the receiver's word give Unknown.
VersionChange CompareVersions(uint32_t receiver, uint32_t image);

// "upgrade", "reinstall", "downgrade", "unknown" (for --json).
const char* VersionChangeName(VersionChange change);

// What the question adds: "V1.05 → V1.07", with the change named when it is
// not an upgrade, e.g. "V1.07 → V1.05: a downgrade, older than the
// receiver's firmware".
std::string VersionChangeText(uint32_t receiver, uint32_t image, VersionChange change);
