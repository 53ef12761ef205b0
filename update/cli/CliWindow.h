// The engine's window on a terminal: prompts as questions, the file dialog
// as the path given on the command line, progress as a bar on a terminal and
// as plain lines otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/ProgressMeter.h"
#include "engine/UpdateWindow.h"

class CliWindow : public CUpdateWindow {
public:
    struct Options {
        bool assumeYes = false; // answer every question with OK
        std::wstring imagePath; // what the file dialog returns; empty: cancel
        std::string shownPath;  // how the image is named to the user
        std::string lineSuffix; // added to every line, e.g. " (virtual receiver)"
        bool showDeviceState = true;
        bool showVersion = true;  // say the receiver's version when it answers
        bool quiet = false;       // only the question that needs an answer; no progress
        bool progressBar = false; // redraw one line (a terminal) instead of printing lines
        FILE* out = stdout;
        int inFd = 0; // answers to questions; -1: none (a question is declined)
        // The plan of imagePath made before: the session sends it, not a new reading.
        std::shared_ptr<const ImagePlan> plan;
    };

    CliWindow(std::shared_ptr<HidPlatform> platform, Options options);
    ~CliWindow() override;

    PromptAnswer ShowPrompt(const std::wstring& text, PromptButtons buttonType) override;
    void EnableUpdateButton(bool enable) override;
    void ShowDeviceState(bool present) override;
    void SetProgressPos(int pos) override;
    void SetVersionLabel(const std::wstring& text) override;
    void OnBootErase() override;
    std::shared_ptr<const ImagePlan> PlanChosenImage(const std::wstring& path) override;
    void OnDeviceBusy() override {} // the command says so, with its exit status
    bool ShowOpenFileDialog(const std::wstring& filter, const std::wstring& defaultExt,
                            const std::wstring& initialName, OpenFileFlags flags,
                            std::wstring* chosenPath) override;

    bool UpdateButtonEnabled() const { return m_updateEnabled; }
    bool DevicePresent() const { return m_present; }
    // A question waits for the user: the receiver is not expected to speak.
    bool Asking() const { return m_asking; }
    // The last question got no answer at all (end of input).
    bool AnswerMissing() const { return m_answerMissing; }

    // Added to the confirmation question in brackets, e.g. "V1.05 → V1.07";
    // set before the session starts.
    void SetQuestionDetail(std::string detail) { m_questionDetail = std::move(detail); }

    // A whole line for the user (the suffix added).
    void Say(const std::string& line);
    // Ends the progress bar's line, so that a message on another stream
    // starts on a line of its own.
    void EndBar();
    // Draws the bar again at the terminal's present width.
    void RedrawBar();
    // How long the receiver has made no progress (0: it is getting on). From
    // kStallShown on the bar says so, or a line does once without a bar.
    void ShowStall(std::chrono::milliseconds since);
    static constexpr std::chrono::seconds kStallShown{3};

private:
    void EndBarLine();                     // under m_outLock
    void DrawBar(ProgressPhase phase);     // under m_outLock
    void Chatter(const std::string& line); // a line --quiet leaves out
    int Columns() const;

    Options m_options;
    std::string m_questionDetail;
    std::mutex m_outLock;    // whole lines from any thread
    bool m_barShown = false; // guarded by m_outLock
    ProgressMeter m_meter;   // guarded by m_outLock
    std::atomic<bool> m_updateEnabled{false};
    std::atomic<bool> m_present{false};
    std::atomic<bool> m_asking{false};
    std::atomic<bool> m_answerMissing{false};
    std::atomic<int> m_lastProgressTenth{0};
    int m_stalledShown = 0;                             // seconds shown; guarded by m_outLock
    ProgressPhase m_lastPhase = ProgressPhase::Writing; // guarded by m_outLock
};
