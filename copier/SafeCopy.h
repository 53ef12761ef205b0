#pragma once

#include "GamepadDrives.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// A clock that reads whole seconds; only differences between two readings matter.
using SecondsClock = std::function<int64_t()>;

// Why a copy did not land. Every failure leaves the drive without a target file of the image's
// name, except that a target that was already there stays untouched by a copy refused before
// writing, and a target whose removal failed is reported through bTargetLeft.
enum class CopyFailure {
    None,
    DriveChanged, // the mount point is no longer the drive the scan found; nothing written
    SameFile,     // the firmware file already is the target; nothing written
    NoSpace,      // the image cannot fit on the drive; nothing written
    Write,        // opening, writing, flushing or closing the target failed
    ReadBack,     // the bytes read back from the drive differ from the image
};

struct CopyOutcome {
    CopyFailure failure = CopyFailure::None;
    bool bTargetLeft = false; // a failed copy's incomplete target could not be removed
    int nErrno = 0;           // the system's reason for the failing step, 0 when none
    // Clock readings right before the target is opened and right after the folder is flushed:
    // the time the drive took to take the image, read-back not included.
    int64_t nStartSeconds = 0;
    int64_t nEndSeconds = 0;
};

// Writes image (the checked bytes of the file strSourcePath) into the root folder of drive under
// the source's file name, and reports success only once every byte is on the drive: written,
// file, folder and filesystem flushed, close checked, then read back from the device (not from
// memory) and compared. Right before writing it confirms that the drive's mount point still is
// the volume the scan found and that the image fits. A failed copy removes what it wrote. The
// target is written in one pass under its own name, as the gamepad expects to see it.
CopyOutcome CopyFirmwareOntoDrive(const std::vector<uint8_t>& image,
                                  const std::string& strSourcePath, const GamepadDrive& drive,
                                  const DriveScanPaths& paths, const SecondsClock& clock);

} // namespace tarnwick
