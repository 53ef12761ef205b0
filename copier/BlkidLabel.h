#pragma once

#include <optional>
#include <string>

namespace tarnwick {

// Reads the filesystem label of a device node (or an image file) with libblkid. nullopt when the
// node cannot be read or carries no label. Reads the device: may take as long as the device does.
std::optional<std::string> ReadLabelWithBlkid(const std::string& strDevNode);

} // namespace tarnwick
