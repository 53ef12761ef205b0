#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Where the scan looks. Tests point these at a fake tree.
struct DriveScanPaths {
    std::string strMountInfo = "/proc/self/mountinfo";
    std::string strSysRoot = "/sys";
    std::string strUdevDataDir = "/run/udev/data";
    std::string strDevDir = "/dev";
};

struct GamepadDrive {
    std::string strRoot;  // the mount point; the firmware goes into this folder
    std::string strLabel; // the volume label, such as V1_05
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

// Reads a volume label straight from a device node; nullopt when it cannot.
using LabelProbe = std::function<std::optional<std::string>(const std::string& strDevNode)>;

// Lists the gamepad drives: mounted filesystems on removable USB block devices whose label passes
// IsGamepadLabel, ordered by mount point. The label comes from the udev database; probe is asked
// only for a device udev has not looked at. The probe may read the device, so a caller that must
// stay responsive runs the scan on a thread of its own.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths, const LabelProbe& probe);

// The same with libblkid as the probe.
std::vector<GamepadDrive> ListGamepadDrives(const DriveScanPaths& paths = {});

// True while drive.strRoot is still listed in mountinfo as the visible, whole mount of the device
// the scan saw there.
bool IsStillMounted(const GamepadDrive& drive, const DriveScanPaths& paths);

// Turns the \xHH escapes of a udev *_ENC property back into bytes.
std::string DecodeUdevEncoded(std::string_view value);

} // namespace tarnwick
