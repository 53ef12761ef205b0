#pragma once

#include <cstdint>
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

struct GamepadDrive {
    std::string strRoot;  // the mount point; the firmware goes into this folder
    std::string strLabel; // the volume label, such as V1_05
    // The filesystem's UUID (empty when it has none): with the label, what tells this stick
    // from another one mounted at the same place under the same device number.
    std::string strUuid = {};
    // The mounted volume as the scan saw it: the device number mountinfo gave for strRoot. A copy
    // refuses a folder that does not lie on that device.
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    uint64_t nDevice = 0; // drive letters only: the volume's serial number, checked the same way
};

// A gamepad in upgrade mode names its volume like V1_05: exactly five characters (counted in
// UTF-16 units), 'V' first and '_' third.
bool IsGamepadLabel(std::string_view strLabel);

// The gamepad's version as the dialog shows it: the label with its third character turned into
// '.', so V1_23 reads V1.23.
std::string GamepadVersionText(std::string_view strLabel);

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

} // namespace tarnwick
