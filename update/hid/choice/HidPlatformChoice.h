// The one place that picks the HID platform a program talks to: the
// system's devices, the virtual receiver (--demo, --virtual), or a capture
// played back as the device (--replay); any of them recorded with --record.
// Every front end (the Qt and Win32 windows, update-cli) asks here.
#pragma once

#include <memory>
#include <string>

#include "hid/HidPlatform.h"
#include "hid/capture/CaptureOptions.h"
#include "hid/capture/ReplayHidPlatform.h"
#include "sim/VirtualHidPlatform.h"

struct HidPlatformWish {
    // The virtual receiver instead of the system's devices, with its knobs.
    bool virtualReceiver = false;
    sim::ReceiverKnobs knobs;
    // The message-th report to the virtual receiver is refused (0: none).
    int refuseMessage = 0;
    sim::WriteRefusal refusal = sim::WriteRefusal::Error;
    capture::CaptureOptions capture;
};

struct HidPlatformChoice {
    // Null: none to be had, either because a capture could not be read or
    // made (error says why) or because this system has no HID platform.
    std::shared_ptr<HidPlatform> platform;
    std::shared_ptr<capture::ReplayHidPlatform> replay; // set when a capture plays the device
    std::string error;
};

// A capture to replay wins over everything else; then the virtual receiver
// when asked for, otherwise the system's devices; wrapped for recording
// last, so that what is recorded is what the program saw.
HidPlatformChoice ChooseHidPlatform(const HidPlatformWish& wish);

// The demo receiver of the windows: it answers like a real one over USB,
// about a millisecond a report, so that the progress can be watched.
sim::ReceiverKnobs DemoReceiverKnobs();
