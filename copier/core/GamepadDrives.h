// What a gamepad drive is, whatever system it is found on: the scan itself lives in linux/ and
// windows/, behind DriveAccess (CopyToDrives.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

struct GamepadDrive {
    std::string strRoot;  // the mount point; the firmware goes into this folder
    std::string strLabel; // the volume label, such as V1_05
    // The filesystem's UUID (empty when it has none): with the label, what tells this stick
    // from another one mounted at the same place under the same device number.
    std::string strUuid = {};
    // The mounted volume as the scan saw it: the device number mountinfo gave for strRoot. A copy
    // refuses a folder that does not lie on that device.
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    uint64_t nDevice = 0; // drive letters only: the volume's serial number, checked the same way
};

// A gamepad in upgrade mode names its volume like V1_05: exactly five characters (counted in
// UTF-16 units), 'V' first and '_' third.
bool IsGamepadLabel(std::string_view strLabel);

// The gamepad's version as the dialog shows it: the label with its third character turned into
// '.', so V1_23 reads V1.23.
std::string GamepadVersionText(std::string_view strLabel);

} // namespace tarnwick
