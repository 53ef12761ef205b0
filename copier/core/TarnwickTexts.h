#pragma once

// The texts Tarnwick shows, exactly as the user reads them. "\r\n" in a result text is one line
// break on screen.
namespace tarnwick {

inline constexpr const char* kCaption = "Tarnwick";
inline constexpr const char* kMsgCannotOpen = "Can't open the file:\n%s\n";
inline constexpr const char* kMsgInvalidFirmware =
    "Firmware is invalid, please check the file!\n[Error code]%d\n";
inline constexpr const char* kMsgNoGamepadDrive =
    "Make sure the gamepad enter upgrade mode and connected to PC via USB cable.\n";
// The first line of every failure; alone, a refusal that says why follows it.
inline constexpr const char* kResultFailed = "Firmware upgrade failed!";
inline constexpr const char* kResultUnplug =
    "Firmware upgrade failed!\r\nPlease unplug USB and plug in again!";
inline constexpr const char* kResultCheckModel =
    "Firmware upgrade failed!\r\nPlease check the gamepad model and firmware!";
// Told before anything is written, so the drive keeps what it had.
inline constexpr const char* kResultNoSpace =
    "Firmware upgrade failed!\r\nNot enough free space on the gamepad drive!";
// The user stopped the copy: what it had begun to write is gone again.
inline constexpr const char* kResultStopped =
    "Firmware upgrade stopped!\r\nNo part of this copy stays on the drive.";
// Added to a failure when the incomplete file could not be deleted from the drive.
inline constexpr const char* kNoteTargetLeft =
    "An incomplete firmware file is left on the drive: delete it!";
// Asked to verify: everything was written, but the drive hands back other bytes, or none. The
// file stays.
inline constexpr const char* kResultReadBackDiffers =
    "Firmware upgrade failed!\r\nThe drive does not hand back the firmware that was written!";
// Added to a failure, with the drive's root, when the copy went to more than one drive.
inline constexpr const char* kNoteFailedDrive = "Drive: ";
inline constexpr const char* kResultSuccess = "Firmware upgrade successful!";
inline constexpr const char* kNoticePleaseWait =
    "Please wait while the firmware is being copied!!!";

} // namespace tarnwick
