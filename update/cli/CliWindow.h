// The engine's window on a terminal: prompts as questions, the file dialog
// as the path given on the command line, progress as a line.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "UpdateWindow.h"

class CliWindow : public CUpdateWindow {
public:
    struct Options {
        bool assumeYes = false; // answer every question with OK
        std::wstring imagePath; // what the file dialog returns; empty: cancel
        FILE* out = stdout;
        FILE* in = stdin;
    };

    CliWindow(std::shared_ptr<HidPlatform> platform, Options options);
    ~CliWindow() override;

    int ShowPrompt(const std::wstring& text, uint32_t buttonType) override;
    void EnableUpdateButton(bool enable) override;
    void ShowDeviceState(bool present) override;
    void SetProgressPos(int pos) override;
    void SetVersionLabel(const std::wstring& text) override;
    bool ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                            const std::wstring& initialName, uint32_t flags,
                            std::wstring* chosenPath) override;

    bool UpdateButtonEnabled() const { return m_updateEnabled; }
    bool DevicePresent() const { return m_present; }
    // The success text was shown: the receiver took the whole image.
    bool Succeeded() const { return m_succeeded; }

private:
    void Say(const std::string& line);

    Options m_options;
    std::mutex m_outLock; // whole lines from any thread
    std::atomic<bool> m_updateEnabled{false};
    std::atomic<bool> m_present{false};
    std::atomic<bool> m_succeeded{false};
    std::atomic<int> m_lastProgressTenth{0};
};
