/*
 * Copies one firmware file onto a list of drives, one after another, and turns each outcome into
 * the text the user sees. For each drive the file is loaded and checked, the writer does the copy,
 * and the observer is told of each step in that order; a failed check moves on to the next drive.
 * The writer and the clock are passed in, so the loop itself touches neither drives nor system
 * time.
 */
#include "CopyToDrives.h"

#include "TarnwickTexts.h"

#include <chrono>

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
    // Readings are whole seconds: a start of 100 and an end of 102 give 2 and the check-model
    // text, while an end of 103 gives 3 and success.
    if (static_cast<int32_t>(nEndSeconds - nStartSeconds) < 3) {
        return kResultCheckModel;
    }
    return kResultSuccess;
}

std::string CopyResultText(const CopyOutcome& outcome) {
    std::string strText = outcome.failure == CopyFailure::NoSpace
                              ? kResultNoSpace
                              : CopyResultText(outcome.failure == CopyFailure::None,
                                               outcome.nStartSeconds, outcome.nEndSeconds);
    if (outcome.bTargetLeft) {
        strText += "\r\n";
        strText += kNoteTargetLeft;
    }
    return strText;
}

DriveWriter SystemDriveWriter(DriveScanPaths paths) {
    return [paths = std::move(paths)](const std::vector<uint8_t>& image,
                                      const std::string& strSourcePath, const GamepadDrive& drive,
                                      const SecondsClock& clock) {
        return CopyFirmwareOntoDrive(image, strSourcePath, drive, paths, clock);
    };
}

int CopyFirmwareToDrives(const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock, const DriveWriter& writer) {
    if (drives.empty()) {
        observer.OnNoGamepadDrive();
        return -4;
    }
    std::string strLastFailure;
    for (const GamepadDrive& drive : drives) {
        // Loaded anew for each drive, so the bytes written are the ones just checked, even if the
        // file changed since the previous drive.
        const FirmwareFile file = LoadFirmwareFile(strFirmwarePath);
        observer.OnFileChecked(drive, file.check);
        if (file.check.nResult != CHECK_OK) {
            continue;
        }
        observer.OnCopyStarting(drive);
        DriveCopyResult result;
        result.drive = drive;
        result.outcome = writer(file.bytes, strFirmwarePath, drive, clock);
        result.strResult = CopyResultText(result.outcome);
        // Text with the target-left note appended also differs from kResultSuccess, so it too
        // stays on show over later successes.
        if (result.strResult != kResultSuccess) {
            strLastFailure = result.strResult;
        }
        result.strShown = strLastFailure.empty() ? result.strResult : strLastFailure;
        observer.OnCopyResult(result);
    }
    return 0;
}

} // namespace tarnwick
