/*
 * Runs one libblkid superblock probe over a device node and copies out the LABEL value it finds; a
 * failure at any step ends as nullopt.
 */
#include "BlkidLabel.h"

#include <blkid.h>
#include <unistd.h>

namespace tarnwick {

std::optional<std::string> ReadLabelWithBlkid(const std::string& strDevNode) {
    if (::access(strDevNode.c_str(), R_OK) != 0) {
        return std::nullopt;
    }
    blkid_probe pProbe = blkid_new_probe_from_filename(strDevNode.c_str());
    if (pProbe == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> label;
    blkid_probe_enable_superblocks(pProbe, 1);
    blkid_probe_set_superblocks_flags(pProbe, BLKID_SUBLKS_LABEL);
    const char* pszValue = nullptr;
    size_t nLength = 0;
    // 0 means one unambiguous result; finding nothing or finding conflicting signatures gives
    // another value and leaves the label unset.
    if (blkid_do_safeprobe(pProbe) == 0 &&
        blkid_probe_lookup_value(pProbe, "LABEL", &pszValue, &nLength) == 0 &&
        pszValue != nullptr) {
        // The value's memory belongs to the probe, so it is copied before blkid_free_probe.
        label = std::string(pszValue); // nLength counts the closing zero
    }
    blkid_free_probe(pProbe);
    return label;
}

} // namespace tarnwick
