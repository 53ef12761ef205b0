/*
 * Records what a device scan tells its owner and resets the state that scans share between tests.
 * Prompts and device events go into lists, and an event can start a new scan whose result is kept
 * beside it. The free functions probe descriptors and play a simple device.
 */
#include "LinuxHidFixture.h"

#include <filesystem>
#include <poll.h>

#include "res/Language.h"

PromptAnswer RecordingOwner::ShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    prompts.push_back({text, buttonType});
    // The prompt is recorded first, so a scan started by the hook already finds it in the list.
    if (whilePromptOpen)
        whilePromptOpen();
    return PromptAnswer::Ok;
}

std::wstring RecordingOwner::LoadLangString(int n) {
    return ::LoadLangString(n);
}

void RecordingOwner::OnHidArrival(const std::string& path) {
    arrivals.push_back(path);
    if (rescanWith)
        rescanResults.push_back(rescanWith->DetectDevice());
}

void RecordingOwner::OnHidRemoval(const std::string& path) {
    removals.push_back(path);
    if (rescanWith)
        rescanResults.push_back(rescanWith->DetectDevice());
}

void LinuxHidTest::SetUp() {
    // Without the preload every case would look at the real machine.
    ASSERT_TRUE(Testbed::InMockEnvironment())
        << "run under umockdev-wrapper or with libumockdev-preload.so.0 in LD_PRELOAD";
    // These globals outlive a test; a leftover prompted flag could silence the next test's prompt.
    g_DeviceType = 0;
    g_bLatestPresent = 0;
    g_bLatestPrompted = 0;
}

int OpenDescriptorsOn(const std::string& target) {
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code ec;
    // With the error code, an unreadable directory yields no entries and a count of 0.
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(e.path(), linkError) == target)
            ++count;
    }
    return count;
}

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

std::vector<HidReport> EchoReport(const uint8_t* report, std::size_t n) {
    HidReport in{};
    in[0] = 0x01;
    for (std::size_t i = 1; i < n && i < in.size(); ++i)
        in[i] = report[i];
    return {in};
}
