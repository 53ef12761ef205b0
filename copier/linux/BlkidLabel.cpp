/*
 * Identifies the filesystem on a device node from its superblock and returns its label and UUID,
 * leaving out whichever it lacks. Once the probe handle exists, the code runs to a single exit
 * that frees it.
 */
#include "linux/BlkidLabel.h"

#include <blkid.h>
#include <unistd.h>

namespace tarnwick {

std::optional<VolumeIdentity> ReadVolumeWithBlkid(const std::string& strDevNode) {
    if (::access(strDevNode.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    blkid_probe pProbe = blkid_new_probe_from_filename(strDevNode.c_str());
    if (pProbe == nullptr) {
        return std::nullopt;
    }
    std::optional<VolumeIdentity> volume;
    blkid_probe_enable_superblocks(pProbe, 1);
    blkid_probe_set_superblocks_flags(pProbe,
                                      BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // Only zero means one clear answer; nothing found, an ambiguous result and an error all leave
    // volume empty.
    if (blkid_do_safeprobe(pProbe) == 0) {
        volume.emplace();
        const char* pszValue = nullptr;
        // The lengths count the closing zero.
        if (blkid_probe_lookup_value(pProbe, "LABEL", &pszValue, nullptr) == 0 &&
            pszValue != nullptr) {
            // Copied, because the text belongs to the probe and goes with it.
            volume->label = std::string(pszValue);
        }
        if (blkid_probe_lookup_value(pProbe, "UUID", &pszValue, nullptr) == 0 &&
            pszValue != nullptr) {
            volume->strUuid = pszValue;
        }
    }
    blkid_free_probe(pProbe);
    return volume;
}

} // namespace tarnwick
