#include "CopyToDrives.h"

#include "SafeCopy.h"
#include "TarnwickTexts.h"

#include <chrono>
#include <string_view>

namespace tarnwick {

int64_t MonotonicSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* CopyResultText(bool bCopied, int64_t nStartSeconds, int64_t nEndSeconds) {
    if (!bCopied) {
        return kResultUnplug;
    }
    if (static_cast<int32_t>(nEndSeconds - nStartSeconds) < 3) {
        return kResultCheckModel;
    }
    return kResultSuccess;
}

int CopyFirmwareToDrives(const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock) {
    if (drives.empty()) {
        observer.OnNoGamepadDrive();
        return -4;
    }
    std::string strLastFailure;
    for (const GamepadDrive& drive : drives) {
        const FirmwareCheckResult check = CheckFirmwareFile(strFirmwarePath);
        observer.OnFileChecked(check);
        if (check.nResult != CHECK_OK) {
            continue;
        }
        observer.OnCopyStarting(drive);
        const int64_t nStart = clock();
        const bool bCopied = CopyFileIntoFolder(strFirmwarePath, drive.strRoot);
        const int64_t nEnd = clock();
        const std::string_view result = CopyResultText(bCopied, nStart, nEnd);
        if (result != kResultSuccess) {
            strLastFailure = result;
        }
        observer.OnCopyResult(strLastFailure.empty() ? std::string(result) : strLastFailure);
    }
    return 0;
}

} // namespace tarnwick
