/*
 * Compares the receiver's version word with the image's and puts the result into words.
 * CompareVersions maps both words to ranks that order as plain numbers; VersionChangeText takes
 * the change from its caller and does not check it against the two versions.
 */
#include "cli/VersionChange.h"

#include "common/PublicFunc.h"
#include "engine/FirmwareImage.h"
#include "engine/Session.h"

namespace {

// Orders versions: the version, then the beta number with the release
// (beta 0) after every beta.
uint32_t Rank(uint32_t word) {
    // The beta needs 8 bits and the release mark 0x100 a ninth, hence the shift by 9. Version 107
    // beta 2 ranks 54786, its release 55040, and release 106 ranks 54528, below both.
    const uint32_t beta = (word >> 16) & 0xFF;
    return ((word & 0xFFFF) << 9) | (beta == 0 ? 0x100 : beta);
}

} // namespace

VersionChange CompareVersions(uint32_t receiver, uint32_t image) {
    // Tested before ranking, since Rank would order these special words like real versions.
    if (receiver == VERSION_UNREADABLE || receiver == VERSION_UNKNOWN)
        return VersionChange::Unknown;
    const uint32_t have = Rank(receiver);
    const uint32_t want = Rank(image);
    if (want == have)
        return VersionChange::Reinstall;
    return want > have ? VersionChange::Upgrade : VersionChange::Downgrade;
}

const char* VersionChangeName(VersionChange change) {
    switch (change) {
    case VersionChange::Upgrade:
        return "upgrade";
    case VersionChange::Reinstall:
        return "reinstall";
    case VersionChange::Downgrade:
        return "downgrade";
    case VersionChange::Unknown:
        break;
    }
    return "unknown";
}

std::string VersionChangeText(uint32_t receiver, uint32_t image, VersionChange change) {
    // Only VERSION_UNKNOWN becomes "?"; VERSION_UNREADABLE still goes through FormatDeviceVersion.
    const std::string from = change == VersionChange::Unknown && receiver == VERSION_UNKNOWN
                                 ? std::string("?")
                                 : WideToUtf8(FormatDeviceVersion(receiver));
    std::string text = from + " \u2192 " + WideToUtf8(FormatDeviceVersion(image));
    switch (change) {
    case VersionChange::Upgrade:
        break;
    case VersionChange::Reinstall:
        text += ": a reinstall of the version the receiver already runs";
        break;
    case VersionChange::Downgrade:
        text += ": a downgrade, older than the receiver's firmware";
        break;
    case VersionChange::Unknown:
        text += ": the receiver's version is not known";
        break;
    }
    return text;
}
