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
inline constexpr const char* kResultUnplug =
    "Firmware upgrade failed!\r\nPlease unplug USB and plug in again!";
inline constexpr const char* kResultCheckModel =
    "Firmware upgrade failed!\r\nPlease check the gamepad model and firmware!";
inline constexpr const char* kResultSuccess = "Firmware upgrade successful!";
inline constexpr const char* kNoticePleaseWait =
    "Please wait while the firmware is being copied!!!";

} // namespace tarnwick
