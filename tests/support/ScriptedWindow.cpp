/*
 * Stands in for the real window: calls from the engine are appended to lists under m_lock, and
 * answers come from two queues that the test fills. The recording calls also signal m_changed,
 * which wakes WaitFor, so a test thread can wait for a state that worker threads bring about. The
 * accessors return copies taken under the lock, so a test can look through them while a session
 * goes on.
 */
#include "ScriptedWindow.h"

#include <chrono>

ScriptedWindow::ScriptedWindow(std::shared_ptr<HidPlatform> platform)
    : CUpdateWindow(std::move(platform)) {}

// Both calls are made here and not left to the base destructor: by then the members of this class
// are gone and a virtual call no longer reaches its overrides.
ScriptedWindow::~ScriptedWindow() {
    StopDeviceEvents();
    StopWorkers();
}

void ScriptedWindow::AnswerPrompt(PromptAnswer answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_promptAnswers.push_back(answer);
}

void ScriptedWindow::ChooseFile(std::optional<std::wstring> path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileAnswers.push_back(std::move(path));
}

void ScriptedWindow::OnPrompt(std::function<void(const std::wstring&)> hook) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_promptHook = std::move(hook);
}

void ScriptedWindow::OnFileDialog(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileDialogHook = std::move(hook);
}

PromptAnswer ScriptedWindow::ShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    std::function<void(const std::wstring&)> hook;
    {
        // The hook runs unlocked because it may call the accessors or AnswerPrompt, which take
        // this same non-recursive mutex. An answer it queues can serve this very prompt, as the
        // queue is read afterwards.
        std::lock_guard<std::mutex> hold(m_lock);
        hook = m_promptHook;
    }
    if (hook)
        hook(text);
    std::lock_guard<std::mutex> hold(m_lock);
    PromptAnswer answer = PromptAnswer::Ok;
    // Closing wins over the script, and the queued answer then stays in the queue. The test comes
    // after the hook, so a close begun inside the hook already counts for this prompt.
    if (IsClosing()) {
        answer = PromptAnswer::Cancel;
    } else if (!m_promptAnswers.empty()) {
        answer = m_promptAnswers.front();
        m_promptAnswers.pop_front();
    }
    // Recorded together with its answer, after the hook has returned, so a test that waits for the
    // prompt to show up in Prompts() finds the answer there too.
    m_prompts.push_back(Prompt{text, buttonType, answer});
    m_changed.notify_all();
    return answer;
}

void ScriptedWindow::EnableUpdateButton(bool enable) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_updateButton.push_back(enable);
    m_changed.notify_all();
}

void ScriptedWindow::ShowDeviceState(bool present) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_deviceStates.push_back(present);
    m_changed.notify_all();
}

void ScriptedWindow::SetProgressPos(int pos) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The list keeps repeated positions as well; m_progressPos holds the latest one and reads 0
    // before the first call.
    m_progress.push_back(pos);
    m_progressPos = pos;
    m_changed.notify_all();
}

void ScriptedWindow::SetVersionLabel(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_versionLabels.push_back(text);
    m_changed.notify_all();
}

bool ScriptedWindow::ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                                        const std::wstring& initialName, OpenFileFlags flags,
                                        std::wstring* chosenPath) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        hook = m_fileDialogHook;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> hold(m_lock);
    // Logged before an answer is looked for, so a cancelled dialog is counted too.
    m_fileDialogs.push_back(FileDialog{filter, defaultExt, initialName, flags});
    m_changed.notify_all();
    if (IsClosing() || m_fileAnswers.empty())
        return false;
    // A queued nullopt is used up and cancels just this dialog. On a false return chosenPath keeps
    // the value the caller gave it.
    std::optional<std::wstring> answer = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    if (!answer)
        return false;
    *chosenPath = *answer;
    return true;
}

std::vector<ScriptedWindow::Prompt> ScriptedWindow::Prompts() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_prompts;
}

std::vector<ScriptedWindow::FileDialog> ScriptedWindow::FileDialogs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fileDialogs;
}

std::vector<int> ScriptedWindow::ProgressPositions() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_progress;
}

int ScriptedWindow::Progress() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_progressPos;
}

std::vector<bool> ScriptedWindow::UpdateButtonCalls() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_updateButton;
}

std::vector<bool> ScriptedWindow::DeviceStates() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_deviceStates;
}

std::vector<std::wstring> ScriptedWindow::VersionLabels() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_versionLabels;
}

std::wstring ScriptedWindow::VersionLabel() const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Empty before the first label and also after an empty one; VersionLabels() tells the two
    // apart.
    return m_versionLabels.empty() ? std::wstring() : m_versionLabels.back();
}

bool ScriptedWindow::WaitFor(const std::function<bool()>& pred, int timeoutMs) const {
    // pred reads through the accessors, which take the lock themselves, so
    // poll in short steps rather than wait on the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // pred is tried before the clock is read, so it runs at least once even with a time-out of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock<std::mutex> hold(m_lock);
        // A signal sent between pred and this wait is missed, so the wait is capped at 5 ms. The
        // cap also covers a pred over state that does not signal m_changed.
        m_changed.wait_for(hold, std::chrono::milliseconds(5));
    }
    return true;
}

void ScriptedWindow::OnSessionStarted() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_sessionsStarted;
    m_changed.notify_all();
}

void ScriptedWindow::OnSessionEnded(const SessionResult& result) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sessionsEnded.push_back(result);
    m_changed.notify_all();
}

int ScriptedWindow::SessionsStarted() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessionsStarted;
}

std::vector<SessionResult> ScriptedWindow::SessionsEnded() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessionsEnded;
}
