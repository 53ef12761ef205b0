#pragma once

#include "core/FirmwareCheck.h"
#include "core/GamepadDrives.h"
#include "core/SafeCopy.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// Whole seconds of the monotonic clock: wall-clock jumps must not judge a copy.
int64_t MonotonicSeconds();

// The result of one copy as the user reads it. The gamepad takes several seconds to store a good
// image, so a copy that ends in under 3 seconds was refused by it.
const char* CopyResultText(bool bCopied, int64_t nStartSeconds, int64_t nEndSeconds);

// The same for a whole copy outcome, with a line added when an incomplete file stayed behind.
std::string CopyResultText(const CopyOutcome& outcome);

// Puts the checked image onto one drive; the system's CopyFirmwareOntoDrive, or a stand-in in
// tests.
using DriveWriter =
    std::function<CopyOutcome(const std::vector<uint8_t>& image, const std::string& strSourcePath,
                              const GamepadDrive& drive, const SecondsClock& clock)>;

// The gamepad drives of the system and the way onto them: the scan and the copy of linux/ or
// windows/, or a fake tree in tests.
struct DriveAccess {
    std::function<std::vector<GamepadDrive>()> list;
    // With bVerify the copy reads the file back and reports CopyFailure::ReadBack when it
    // differs.
    std::function<DriveWriter(bool bVerify)> writer;
};

// This system's scan and copy.
DriveAccess SystemDriveAccess();

struct DriveCopyResult {
    GamepadDrive drive;
    CopyOutcome outcome;
    std::string strResult; // this drive's result text
    // What the result field shows now: the latest copy's result, except that a failure on an
    // earlier drive stays on show over a later success. With more than one drive a failure
    // names the drive it happened on.
    std::string strShown;
};

// What happens during CopyFirmwareToDrives, in order, for the window to show. Called on the thread
// that runs the copy.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // The check right before the copy to drive; a failed check skips that drive.
    virtual void OnFileChecked(const GamepadDrive& drive, const FirmwareCheckResult& result) = 0;
    virtual void OnCopyStarting(const GamepadDrive& drive) = 0;
    virtual void OnCopyResult(const DriveCopyResult& result) = 0;
    virtual void OnNoGamepadDrive() = 0;
};

// For each drive: reads and checks the firmware file, then writes the bytes it checked onto the
// drive. Returns 0 when there was at least one drive, -4 when there was none.
int CopyFirmwareToDrives(const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock, const DriveWriter& writer);

// The same with a file read and checked once beforehand (confirmed.check must be CHECK_OK):
// every drive gets exactly those bytes, whatever happens to the file meanwhile.
int CopyFirmwareToDrives(const FirmwareFile& confirmed, const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock, const DriveWriter& writer);

} // namespace tarnwick
