// What a front end asks of recording and replaying:
//
//   --record FILE              write the session's HID exchange to FILE
//   --replay FILE              play FILE back as the device (no receiver used)
//   --replay-timing real|fast  keep the recorded pace, or answer at once (default)
#pragma once

#include <memory>
#include <string>

#include "hid/capture/RecordingHidPlatform.h"
#include "hid/capture/ReplayHidPlatform.h"

namespace capture {

struct CaptureOptions {
    std::string recordPath;
    std::string replayPath;
    ReplayTiming timing = ReplayTiming::Fast;
};

// The replay platform when --replay was given; null otherwise, and null with
// *error set when the capture cannot be read.
std::shared_ptr<ReplayHidPlatform> ReplayIfAsked(const CaptureOptions& options, std::string* error);

// platform itself, or platform wrapped for recording when --record was given;
// null with *error set when the file cannot be made.
std::shared_ptr<HidPlatform> RecordIfAsked(const CaptureOptions& options,
                                           std::shared_ptr<HidPlatform> platform,
                                           std::string* error);

} // namespace capture
