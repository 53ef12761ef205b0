/*
 * Turns the two option paths into platforms; an empty path means the option was not given.
 */
#include "hid/capture/CaptureOptions.h"

namespace capture {

std::shared_ptr<ReplayHidPlatform> ReplayIfAsked(const CaptureOptions& options,
                                                 std::string* error) {
    // This null leaves *error untouched, which tells it from a capture that failed to load.
    if (options.replayPath.empty())
        return nullptr;
    return MakeReplayPlatform(options.replayPath, options.timing, error);
}

std::shared_ptr<HidPlatform> RecordIfAsked(const CaptureOptions& options,
                                           std::shared_ptr<HidPlatform> platform,
                                           std::string* error) {
    if (options.recordPath.empty())
        return platform;
    return WrapForRecording(std::move(platform), options.recordPath, error);
}

} // namespace capture
