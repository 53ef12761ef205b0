// update-cli: the receiver's firmware update from a terminal or a script.
//
//   update-cli [--device auto|linux|virtual] [--yes] [--virtual-version WORD] [IMAGE.dat]
//
// Without an image it shows whether the receiver is there and its firmware
// version. With one it updates the receiver. --device auto (the default)
// uses the receiver when one is plugged in and the virtual receiver (a demo)
// when none is.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CliSystem.h"
#include "CliWindow.h"
#include "PublicFunc.h"
#include "Session.h"
#include "Trace.h"
#include "VirtualHidPlatform.h"

namespace {

// %s: the system's own device name (linux, windows).
const char* const kUsage =
    "usage: update-cli [--device auto|%s|virtual] [--yes] [--virtual-version WORD]\n"
    "                  [--trace] [IMAGE.dat]\n"
    "  Without IMAGE: show the receiver and its firmware version.\n"
    "  With IMAGE: write it to the receiver held in update mode.\n"
    "  --device auto   the receiver if one is plugged in, else the virtual one (default)\n"
    "  --yes           confirm the firmware version without asking\n"
    "  --trace         print the developer trace lines on standard error\n";

void PrintUsage(FILE* to) {
    std::fprintf(to, kUsage, kSystemDeviceName);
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
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    std::string device = "auto";
    std::string image;
    bool assumeYes = false;
    bool traceOn = false;
    sim::ReceiverKnobs knobs;
    const std::size_t count = args.size();
    for (std::size_t i = 1; i < count; ++i) {
        const std::string& arg = args[i];
        if (arg == "--device" && i + 1 < count) {
            device = args[++i];
        } else if (arg == "--yes" || arg == "-y") {
            assumeYes = true;
        } else if (arg == "--trace") {
            traceOn = true;
        } else if (arg == "--virtual-version" && i + 1 < count) {
            knobs.version = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 0));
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
    if (device != "auto" && device != kSystemDeviceName && device != "virtual") {
        PrintUsage(stderr);
        return 2;
    }
    if (!traceOn)
        trace::SetSink([](const std::string&) {});

    std::shared_ptr<HidPlatform> platform;
    if (device != "virtual") {
        auto systemPlatform = MakeSystemHidPlatform();
        if (device == kSystemDeviceName || ReceiverPresent(*systemPlatform))
            platform = systemPlatform;
        else
            std::puts("No receiver plugged in: using the virtual receiver (demo).");
    }
    if (!platform)
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);

    CliWindow::Options options;
    options.assumeYes = assumeYes;
    if (!image.empty())
        options.imagePath = AbsoluteImagePath(image);
    CliWindow window(platform, options);

    window.InitialScan();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    RunUntil(*platform, [&] {
        return window.WorkersFinished() || std::chrono::steady_clock::now() > deadline;
    });
    if (!window.DevicePresent()) {
        std::puts("No receiver in update mode found.");
        return 1;
    }
    if (image.empty())
        return 0;

    if (!window.OnBtnUpdate()) {
        std::puts("The receiver cannot be opened.");
        return 1;
    }
    RunUntil(*platform, [&] { return window.WorkersFinished(); });
    return window.Succeeded() ? 0 : 1;
}
