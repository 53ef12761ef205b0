// What a copy onto a gamepad drive ends in. The copy itself is the system's: linux/LinuxSafeCopy.h,
// windows/WinSafeCopy.h.
#pragma once

#include "core/GamepadDrives.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// A clock that reads whole seconds; only differences between two readings matter.
using SecondsClock = std::function<int64_t()>;

// Why a copy did not land. A target the copy began to write but could not finish is removed; a
// target that was already there stays untouched by a copy refused before writing, and a target
// whose removal failed is reported through bTargetLeft.
enum class CopyFailure {
    None,
    DriveChanged, // the mount point is no longer the drive the scan found; nothing written
    SameFile,     // the firmware file already is the target; nothing written
    NoSpace,      // the image cannot fit on the drive; nothing written
    Write,        // opening, writing, flushing or closing the target failed, or this user may not
                  // enter the drive's folder
    // Asked to verify: the whole image was written, but the drive hands back other bytes (or
    // none). The written file stays: a gamepad's boot loader may take the file away or show
    // other bytes once it has flashed it, so this is no proof of a bad copy.
    ReadBack,
    // The firmware's name on the drive is held by something that is not a regular file (a
    // device node, a FIFO, a folder, a link): writing into it would write somewhere else or
    // hang. It is left as it was; strRefusal says what it is.
    NotAFile,
    // The user asked to stop (CopyStop.h) before the copy was whole: what it created or
    // truncated is removed, anything it had not touched yet stays as it was.
    Stopped,
};

struct CopyOutcome {
    CopyFailure failure = CopyFailure::None;
    bool bTargetLeft = false; // a failed copy's incomplete target could not be removed
    int nErrno = 0;           // the system's reason for the failing step, 0 when none
    // Clock readings right before the target is opened and right after the folder is flushed:
    // the time the drive took to take the image, read-back not included.
    int64_t nStartSeconds = 0;
    int64_t nEndSeconds = 0;
    // Why the copy was refused before the first byte, in the user's words, naming the file and
    // the drive; empty when the result text says it all.
    std::string strRefusal = {};
};

// What the target is instead of a file, for NotAFileRefusal.
enum class TargetKind { DeviceNode, Fifo, Folder, Link, Socket, Other };

// "fw.dat on V1_05 is a device node, not a file: nothing was written"
std::string NotAFileRefusal(const std::string& strName, const std::string& strLabel,
                            TargetKind kind);

// "V1_05 at /media/pad is not the drive that was found (drive changed): nothing was written"
std::string DriveChangedRefusal(const GamepadDrive& drive);

} // namespace tarnwick
