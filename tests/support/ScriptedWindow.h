// A window for engine tests: records every service call and answers prompts
// and file dialogs from a script. Safe to call from worker threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/UpdateWindow.h"

class ScriptedWindow : public CUpdateWindow {
public:
    struct Prompt {
        std::wstring text;
        PromptButtons buttonType;
        PromptAnswer answer;
    };
    struct FileDialog {
        std::wstring filter, defaultExt, initialName;
        OpenFileFlags flags;
    };

    explicit ScriptedWindow(std::shared_ptr<HidPlatform> platform);
    ~ScriptedWindow() override;

    // Script: answers in order; without one a prompt answers PromptAnswer::Ok and a file
    // dialog is cancelled.
    void AnswerPrompt(PromptAnswer answer);
    void ChooseFile(std::optional<std::wstring> path); // nullopt: cancel
    // Called inside ShowPrompt before it answers (e.g. to unplug meanwhile).
    void OnPrompt(std::function<void(const std::wstring&)> hook);
    // Called inside ShowOpenFileDialog before it answers.
    void OnFileDialog(std::function<void()> hook);

    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttonType) override;
    void EnableUpdateButton(bool enable) override;
    void ShowDeviceState(bool present) override;
    void SetProgressPos(int pos) override;
    void SetVersionLabel(const std::wstring& text) override;
    bool ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                            const std::wstring& initialName, OpenFileFlags flags,
                            std::wstring* chosenPath) override;

    std::vector<Prompt> Prompts() const;
    std::vector<FileDialog> FileDialogs() const;
    std::vector<int> ProgressPositions() const;
    int Progress() const;
    std::vector<bool> UpdateButtonCalls() const;
    std::vector<bool> DeviceStates() const;
    std::vector<std::wstring> VersionLabels() const;
    // Session hooks as called: starts, and the results of the ends.
    int SessionsStarted() const;
    std::vector<SessionResult> SessionsEnded() const;

    void OnSessionStarted() override;
    void OnSessionEnded(const SessionResult& result) override;
    std::wstring VersionLabel() const;
    // Waits until pred holds for the recorded state (up to the deadline).
    bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::deque<PromptAnswer> m_promptAnswers;
    std::deque<std::optional<std::wstring>> m_fileAnswers;
    std::function<void(const std::wstring&)> m_promptHook;
    std::function<void()> m_fileDialogHook;
    std::vector<Prompt> m_prompts;
    std::vector<FileDialog> m_fileDialogs;
    std::vector<int> m_progress;
    int m_progressPos = 0;
    std::vector<bool> m_updateButton;
    std::vector<bool> m_deviceStates;
    std::vector<std::wstring> m_versionLabels;
    int m_sessionsStarted = 0;
    std::vector<SessionResult> m_sessionsEnded;
};
