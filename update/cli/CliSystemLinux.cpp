/*
 * Supplies the Linux HID platform, a loop that dispatches its notifications until a condition
 * holds, and helpers for arguments and image paths.
 */
#include "CliSystem.h"

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "LinuxHidPlatform.h"
#include "PublicFunc.h"

const char* const kSystemDeviceName = "linux";

std::shared_ptr<HidPlatform> MakeSystemHidPlatform() {
    return std::make_shared<LinuxHidPlatform>();
}

// done() is tested before each wait of at most 50 ms, so a change that brings no notification is
// still noticed.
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

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::wstring AbsoluteImagePath(const std::string& utf8Path) {
    return Utf8ToWide(std::filesystem::absolute(utf8Path).string());
}
