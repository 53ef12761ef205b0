// The copy onto a gamepad drive on Linux, on POSIX file calls.
#pragma once

#include "core/CopyToDrives.h"
#include "core/SafeCopy.h"
#include "linux/LinuxGamepadDrives.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// Writes image (the checked bytes of the file strSourcePath) into the root folder of drive under
// the source's file name, and reports success only once every byte is on the drive: written,
// file, folder and filesystem flushed, close checked. With bVerify it then reads the file back
// from the device (not from memory) and compares. Right before writing it confirms that the
// folder it opened lies on the device mountinfo names for the drive and that the image fits. A
// write that fails or is cut off removes what it wrote. The target is written in one pass under
// its own name, as the gamepad expects to see it, and only when that name holds a regular file
// or nothing: anything else is refused before it is opened for writing or truncated.
CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock,
                                  bool bVerify = false);

// A DriveWriter of CopyFirmwareOntoDrive over paths.
DriveWriter SystemDriveWriter(DriveScanPaths paths, bool bVerify = false);

} // namespace tarnwick
