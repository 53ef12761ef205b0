#pragma once

#include "FirmwareCheck.h"
#include "GamepadDrives.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick {

// A clock that reads whole seconds; only differences between two readings matter.
using SecondsClock = std::function<int64_t()>;

// Whole seconds of the monotonic clock: wall-clock jumps must not judge a copy.
int64_t MonotonicSeconds();

// The result of one copy as the user reads it. The gamepad takes several seconds to store a good
// image, so a copy that ends in under 3 seconds was refused by it.
const char* CopyResultText(bool bCopied, int64_t nStartSeconds, int64_t nEndSeconds);

// What happens during CopyFirmwareToDrives, in order, for the window to show. Called on the thread
// that runs the copy.
class CopyObserver {
public:
    virtual ~CopyObserver() = default;
    // The check right before the copy to one drive; a failed check skips that drive.
    virtual void OnFileChecked(const FirmwareCheckResult& result) = 0;
    virtual void OnCopyStarting(const GamepadDrive& drive) = 0;
    // strShown is what the result field shows now: the latest copy's result, except that a failure
    // on an earlier drive stays on show over a later success.
    virtual void OnCopyResult(const std::string& strShown) = 0;
    virtual void OnNoGamepadDrive() = 0;
};

// Checks the firmware file and copies it onto each drive in turn. Returns 0 when there was at
// least one drive, -4 when there was none.
int CopyFirmwareToDrives(const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock = MonotonicSeconds);

} // namespace tarnwick
