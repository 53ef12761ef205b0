// Which HID platform update-cli talks to, and what receivers it can see.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "hid/HidPlatform.h"
#include "hid/choice/HidPlatformChoice.h"

using CliPlatformChoice = HidPlatformChoice;

// The platform the command line asks for (ChooseHidPlatform): --replay,
// --virtual with its knobs and faults, --record.
CliPlatformChoice MakeCliPlatform(const CliArgs& args);

// The platform as seen through --device: only the HID interface at path,
// and no other USB device (another receiver's latest firmware is none of
// this command's business).
std::shared_ptr<HidPlatform> OnlyDevice(std::shared_ptr<HidPlatform> platform,
                                        const std::string& path);

enum class ReceiverMode {
    UpdateMode,     // BOOT_PID: can be updated
    LatestFirmware, // LATEST_PID: already runs the latest firmware
    NotPermitted,   // BOOT_PID, but this user may not open it
    Busy,           // BOOT_PID, held by another program of ours (an update runs there)
};

struct SeenReceiver {
    std::string path; // empty for a latest-firmware receiver seen only as a USB device
    ReceiverMode mode = ReceiverMode::UpdateMode;
};

// Every receiver present now. An update-mode receiver is opened and closed
// at once to learn whether it may be used and whether another program holds
// it; nothing is written to it.
std::vector<SeenReceiver> SeeReceivers(HidPlatform& platform);
const char* ReceiverModeText(ReceiverMode mode);

// What to tell a user whose receiver cannot be opened.
extern const char* const kNotPermittedHelp;
