#include "CaptureOptions.h"

namespace capture {

const char* const kRecordUsage =
    "  --record FILE   write every report exchanged with the receiver to FILE (for a bug "
    "report)\n";
const char* const kReplayUsage =
    "  --replay FILE   play a recorded session back in place of the receiver\n"
    "  --replay-timing real|fast  keep the recorded pace, or answer at once (default fast)\n";

OptionTaken TakeCaptureOption(int argc, char** argv, int& i, CaptureOptions& options) {
    const std::string arg = argv[i];
    std::string* target = nullptr;
    if (arg == "--record")
        target = &options.recordPath;
    else if (arg == "--replay")
        target = &options.replayPath;
    else if (arg != "--replay-timing")
        return OptionTaken::NotMine;
    if (i + 1 >= argc || argv[i + 1][0] == '\0')
        return OptionTaken::Bad;
    const std::string value = argv[++i];
    if (target != nullptr) {
        *target = value;
        return OptionTaken::Taken;
    }
    return ParseReplayTiming(value, &options.timing) ? OptionTaken::Taken : OptionTaken::Bad;
}

std::shared_ptr<ReplayHidPlatform> ReplayIfAsked(const CaptureOptions& options,
                                                 std::string* error) {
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
