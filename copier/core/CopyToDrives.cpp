/*
 * Puts one firmware image onto the drives in turn and words each outcome for the user. Both forms
 * of CopyFirmwareToDrives run the same loop, CopyToEachDrive, and differ only in where each
 * drive's bytes come from. For each drive the loop looks for a stop, loads, reports the check,
 * writes and reports the result, so an observer hears of these in that order. CopyResultText alone
 * decides what counts as success: callers compare its text with kResultSuccess.
 */
#include "core/CopyToDrives.h"

#include "core/CopyStop.h"
#include "core/PrintableText.h"
#include "core/TarnwickTexts.h"

#include <chrono>

namespace tarnwick {

int64_t MonotonicSeconds() {
    // A steady clock, so setting the system time during a copy does not distort its duration. Only
    // the difference of two readings means anything.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* CopyResultText(bool bCopied, int64_t nStartSeconds, int64_t nEndSeconds) {
    if (!bCopied) {
        return kResultUnplug;
    }
    // From 10 to 12 is 2 seconds and too fast; from 10 to 13 is 3 and passes. With
    // MonotonicSeconds, fractions are dropped before this: 10.9 to 13.0 counts as 3.
    if (static_cast<int32_t>(nEndSeconds - nStartSeconds) < 3) {
        return kResultCheckModel;
    }
    return kResultSuccess;
}

std::string NotAFileRefusal(const std::string& strName, const std::string& strLabel,
                            TargetKind kind) {
    // Stays in place for TargetKind::Other, which sets no text of its own.
    const char* pszKind = "something else";
    switch (kind) {
    case TargetKind::DeviceNode:
        pszKind = "a device node";
        break;
    case TargetKind::Fifo:
        pszKind = "a named pipe (FIFO)";
        break;
    case TargetKind::Folder:
        pszKind = "a folder";
        break;
    case TargetKind::Link:
        pszKind = "a link";
        break;
    case TargetKind::Socket:
        pszKind = "a socket";
        break;
    case TargetKind::Other:
        break;
    }
    return PrintableText(strName) + " on " + PrintableText(strLabel) + " is " + pszKind +
           ", not a file: nothing was written";
}

std::string DriveChangedRefusal(const GamepadDrive& drive) {
    return PrintableText(drive.strLabel) + " at " + PrintableText(drive.strRoot) +
           " is not the drive that was found (drive changed): nothing was written";
}

// The verdict comes first, then the refusal, then the note on a file left behind, each on a new
// line. Any addition makes the text differ from kResultSuccess, so such a copy counts as failed.
std::string CopyResultText(const CopyOutcome& outcome) {
    std::string strText;
    if (outcome.failure == CopyFailure::NoSpace) {
        strText = kResultNoSpace;
    } else if (outcome.failure == CopyFailure::Stopped) {
        strText = outcome.bTargetLeft ? "Firmware upgrade stopped!" : kResultStopped;
    } else if (outcome.failure == CopyFailure::NotAFile) {
        // Unplugging would not help: the refusal says what is in the way.
        strText = kResultFailed;
    } else if (outcome.failure == CopyFailure::ReadBack) {
        // Only a copy that wrote everything gets this far: the time rule comes first.
        strText = CopyResultText(true, outcome.nStartSeconds, outcome.nEndSeconds);
        // A differing copy that took 2 seconds keeps the text on the model; from 3 seconds on, it
        // gets the one on the read-back.
        if (strText == kResultSuccess) {
            strText = kResultReadBackDiffers;
        }
    } else {
        strText = CopyResultText(outcome.failure == CopyFailure::None, outcome.nStartSeconds,
                                 outcome.nEndSeconds);
    }
    if (!outcome.strRefusal.empty()) {
        strText += "\r\n";
        strText += outcome.strRefusal;
    }
    if (outcome.bTargetLeft) {
        strText += "\r\n";
        strText += kNoteTargetLeft;
    }
    return strText;
}

namespace {

// Returns 0 even when copies failed: what became of each drive is told through the observer only.
int CopyToEachDrive(const std::function<FirmwareFile()>& load, const std::string& strFirmwarePath,
                    const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                    const SecondsClock& clock, const DriveWriter& writer) {
    if (drives.empty()) {
        observer.OnNoGamepadDrive();
        return -4;
    }
    // Kept across drives, so a later success does not hide an earlier failure.
    std::string strLastFailure;
    for (const GamepadDrive& drive : drives) {
        if (CopyStopSignal() != 0) {
            break; // asked to stop: no further drive is begun
        }
        const FirmwareFile file = load();
        observer.OnFileChecked(drive, file.check);
        // The drive is skipped without OnCopyStarting or OnCopyResult; its check result is all the
        // observer gets.
        if (file.check.nResult != CHECK_OK) {
            continue;
        }
        observer.OnCopyStarting(drive);
        DriveCopyResult result;
        result.drive = drive;
        result.outcome = writer(file.bytes, strFirmwarePath, drive, clock);
        result.strResult = CopyResultText(result.outcome);
        // The text is compared, not outcome.failure, since a copy that was too fast has
        // CopyFailure::None.
        if (result.strResult != kResultSuccess) {
            // With several drives, the field must say which one needs the user's attention.
            strLastFailure = result.strResult;
            if (drives.size() > 1) {
                strLastFailure += "\r\n";
                strLastFailure += kNoteFailedDrive;
                strLastFailure += drive.strRoot;
            }
        }
        // If the first drive fails and the second succeeds, the second's strResult is the success
        // text while its strShown still names the first.
        result.strShown = strLastFailure.empty() ? result.strResult : strLastFailure;
        observer.OnCopyResult(result);
    }
    return 0;
}

} // namespace

// Reads and checks the file anew for each drive, so every image is checked just before it is
// written.
int CopyFirmwareToDrives(const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock, const DriveWriter& writer) {
    return CopyToEachDrive([&strFirmwarePath] { return LoadFirmwareFile(strFirmwarePath); },
                           strFirmwarePath, drives, observer, clock, writer);
}

// Hands each drive a copy of the bytes already loaded; strFirmwarePath goes to the writer but is
// not read here.
int CopyFirmwareToDrives(const FirmwareFile& confirmed, const std::string& strFirmwarePath,
                         const std::vector<GamepadDrive>& drives, CopyObserver& observer,
                         const SecondsClock& clock, const DriveWriter& writer) {
    return CopyToEachDrive([&confirmed] { return confirmed; }, strFirmwarePath, drives, observer,
                           clock, writer);
}

} // namespace tarnwick
