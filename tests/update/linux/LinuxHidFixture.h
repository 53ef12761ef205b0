// What the tests of the Linux HID platform share: a testbed made before the
// platform, a window that records what the scan shows, and small probes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PtyDevice.h"
#include "Testbed.h"
#include "hid/Hid.h"
#include "hid/linux/LinuxHidPlatform.h"

struct ShownPrompt {
    std::wstring text;
    uint32_t buttonType;
};

// The owner window: records prompts and device events. Like the main window
// it may rescan on arrival and removal, and a hook can play what a prompt's
// modal loop does meanwhile.
class RecordingOwner : public CHidOwner {
public:
    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttonType) override;
    std::wstring LoadLangString(int n) override;
    void OnHidArrival(const std::string& path) override;
    void OnHidRemoval(const std::string& path) override;

    CHid* rescanWith = nullptr; // scan on every event, as the window does
    std::function<void()> whilePromptOpen;

    std::vector<ShownPrompt> prompts;
    std::vector<std::string> arrivals;
    std::vector<std::string> removals;
    std::vector<bool> rescanResults;
};

class LinuxHidTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The testbed comes first: a udev object made before it sees nothing.
    Testbed bed;
    std::shared_ptr<LinuxHidPlatform> platform = std::make_shared<LinuxHidPlatform>();
    RecordingOwner owner;
};

// How many descriptors of this process are open on target.
int OpenDescriptorsOn(const std::string& target);
// Waits up to ms for fd to turn readable.
bool WaitReadable(int fd, int ms);
// A device that answers every output report with one input report: id 0x01,
// then the report's bytes 1 to 63.
std::vector<HidReport> EchoReport(const uint8_t* report, std::size_t n);

using SteadyClock = std::chrono::steady_clock;
inline long long MsSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start)
        .count();
}
