// The drive scan on Linux: where it looks, and how it reads what names a filesystem.
#pragma once

#include "core/CopyToDrives.h"
#include "core/GamepadDrives.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The properties udev keeps for a block device (ID_FS_TYPE, ID_FS_LABEL_ENC, ID_FS_UUID, ...),
// by name; empty when udev knows nothing of it.
using UdevProperties = std::map<std::string, std::string>;
using UdevPropertyLookup = std::function<UdevProperties(unsigned nMajor, unsigned nMinor)>;

// Where the scan looks. Tests point these at a fake tree.
struct DriveScanPaths {
    std::string strMountInfo = "/proc/self/mountinfo"; // read by libmount
    std::string strSysRoot = "/sys";
    std::string strDevDir = "/dev";
    // Empty: libudev's.
    UdevPropertyLookup udevProperties;
};

// What names a filesystem, as read from its device.
struct VolumeIdentity {
    std::optional<std::string> label; // nullopt when the filesystem has none
    std::string strUuid;              // empty when the filesystem has none
};

// Reads a filesystem's label and UUID straight from a device node; nullopt when it cannot.
using VolumeProbe = std::function<std::optional<VolumeIdentity>(const std::string& strDevNode)>;

// Lists the gamepad drives: mounted filesystems on removable USB block devices whose label passes
// IsGamepadLabel, ordered by mount point. The label comes from the udev database; probe is asked
// only for a device udev has not looked at. The probe may read the device, so a caller that must
// stay responsive runs the scan on a thread of its own.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths, const VolumeProbe& probe);

// The same with libblkid as the probe.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths = {});

// True while drive.strRoot is still listed in mountinfo as the visible, whole mount of the device
// the scan saw there.
bool IsStillMounted(const GamepadDrive& drive, const DriveScanPaths& paths);

// True while the drive's device still holds the filesystem the scan found: the same label and
// UUID, read again the way the scan read them (probe only where udev has not looked).
bool IsSameVolume(const GamepadDrive& drive, const DriveScanPaths& paths, const VolumeProbe& probe);
// The same with libblkid as the probe.
bool IsSameVolume(const GamepadDrive& drive, const DriveScanPaths& paths);

// Turns the \xHH escapes of a udev *_ENC property back into bytes.
std::string DecodeUdevEncoded(std::string_view value);

// The label and UUID in udev's properties of a device; nullopt when udev has not looked at its
// filesystem. The label comes from ID_FS_LABEL_ENC, not ID_FS_LABEL, which turns spaces into
// '_' (a label "V1 05" would read V1_05).
std::optional<VolumeIdentity> VolumeFromUdev(const UdevProperties& properties);

// The scan and the copy over paths; SystemDriveAccess() is this with the system's own paths.
DriveAccess SystemDriveAccess(DriveScanPaths paths);

} // namespace tarnwick
