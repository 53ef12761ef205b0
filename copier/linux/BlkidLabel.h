#pragma once

#include "linux/LinuxGamepadDrives.h"

#include <optional>
#include <string>

namespace tarnwick {

// Reads the filesystem label and UUID of a device node (or an image file) with libblkid. nullopt
// when the node cannot be read or carries no filesystem. Reads the device: may take as long as
// the device does.
std::optional<VolumeIdentity> ReadVolumeWithBlkid(const std::string& strDevNode);

} // namespace tarnwick
