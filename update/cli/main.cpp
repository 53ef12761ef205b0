// update-cli: the receiver's firmware update from a terminal or a script.
//
//   update-cli [--device auto|linux|virtual] [--yes] [--virtual-version WORD]
//              [--record FILE] [--replay FILE [--replay-timing real|fast]] [IMAGE.dat]
//
// Without an image it shows whether the receiver is there and its firmware
// version. With one it updates the receiver. --device auto (the default)
// uses the receiver when one is plugged in and the virtual receiver (a demo)
// when none is.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "CaptureOptions.h"
#include "CliWindow.h"
#include "LinuxHidPlatform.h"
#include "PublicFunc.h"
#include "Session.h"
#include "Trace.h"
#include "VirtualHidPlatform.h"

namespace {

const char* const kUsage =
    "usage: update-cli [--device auto|linux|virtual] [--yes] [--virtual-version WORD]\n"
    "                  [--trace] [--record FILE] [--replay FILE] [IMAGE.dat]\n"
    "  Without IMAGE: show the receiver and its firmware version.\n"
    "  With IMAGE: write it to the receiver held in update mode.\n"
    "  --device auto   the receiver if one is plugged in, else the virtual one (default)\n"
    "  --yes           confirm the firmware version without asking\n"
    "  --trace         print the developer trace lines on standard error\n";

void PrintUsage(FILE* out) {
    std::fputs(kUsage, out);
    std::fputs(capture::kRecordUsage, out);
    std::fputs(capture::kReplayUsage, out);
}

// Runs the owner's side of hotplug until done() holds.
void RunUntil(HidPlatform& platform, const std::function<bool()>& done) {
    while (!done()) {
        const int fd = platform.NotificationFd();
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0)
                platform.DispatchNotifications();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

bool ReceiverPresent(HidPlatform& platform) {
    for (const HidInterface& itf : platform.ListHidInterfaces()) {
        if (itf.vendorId == BOOT_VID && itf.productId == BOOT_PID)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string device = "auto";
    std::string image;
    bool assumeYes = false;
    bool traceOn = false;
    sim::ReceiverKnobs knobs;
    capture::CaptureOptions captureOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const capture::OptionTaken taken =
            capture::TakeCaptureOption(argc, argv, i, captureOptions);
        if (taken == capture::OptionTaken::Bad) {
            PrintUsage(stderr);
            return 2;
        }
        if (taken == capture::OptionTaken::Taken) {
            continue;
        } else if (arg == "--device" && i + 1 < argc) {
            device = argv[++i];
        } else if (arg == "--yes" || arg == "-y") {
            assumeYes = true;
        } else if (arg == "--trace") {
            traceOn = true;
        } else if (arg == "--virtual-version" && i + 1 < argc) {
            knobs.version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && image.empty()) {
            image = arg;
        } else {
            PrintUsage(stderr);
            return 2;
        }
    }
    if (device != "auto" && device != "linux" && device != "virtual") {
        PrintUsage(stderr);
        return 2;
    }
    if (!traceOn)
        trace::SetSink([](const std::string&) {});

    std::string captureError;
    const std::shared_ptr<capture::ReplayHidPlatform> replay =
        capture::ReplayIfAsked(captureOptions, &captureError);
    if (!replay && !captureError.empty()) {
        std::fprintf(stderr, "%s\n", captureError.c_str());
        return 2;
    }
    std::shared_ptr<HidPlatform> platform = replay;
    if (!platform && device != "virtual") {
        auto linuxPlatform = std::make_shared<LinuxHidPlatform>();
        if (device == "linux" || ReceiverPresent(*linuxPlatform))
            platform = linuxPlatform;
        else
            std::puts("No receiver plugged in: using the virtual receiver (demo).");
    }
    if (!platform)
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
    platform = capture::RecordIfAsked(captureOptions, platform, &captureError);
    if (!platform) {
        std::fprintf(stderr, "%s\n", captureError.c_str());
        return 2;
    }
    if (!image.empty())
        capture::NoteIfRecording(platform.get(), "image",
                                 std::filesystem::path(image).filename().string());

    CliWindow::Options options;
    options.assumeYes = assumeYes;
    if (!image.empty())
        options.imagePath = Utf8ToWide(std::filesystem::absolute(image).string());
    CliWindow window(platform, options);

    window.InitialScan();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    RunUntil(*platform, [&] {
        return window.WorkersFinished() || std::chrono::steady_clock::now() > deadline;
    });
    // How the session ended, for the capture and the replay's verdict.
    auto finish = [&](int code) {
        capture::NoteIfRecording(platform.get(), "exit", std::to_string(code));
        if (replay) {
            replay->RegisterNotification(nullptr); // its thread must not reach a closing window
            std::puts(replay->Summary().c_str());
            if (code == 0 && !replay->Complete())
                code = 1;
        }
        return code;
    };
    if (!window.DevicePresent()) {
        std::puts("No receiver in update mode found.");
        return finish(1);
    }
    if (image.empty())
        return finish(0);

    if (!window.OnBtnUpdate()) {
        std::puts("The receiver cannot be opened.");
        return finish(1);
    }
    RunUntil(*platform, [&] { return window.WorkersFinished(); });
    return finish(window.Succeeded() ? 0 : 1);
}
