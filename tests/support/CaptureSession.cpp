/*
 * Drives one window through at most two waits for its workers: one after the first scan and, with
 * an image, one more if the Update press starts anything. Prompts are noted as they open, while
 * the verdict is taken at the end from the window's own list of them.
 */
#include "CaptureSession.h"

#include <chrono>
#include <filesystem>

#include "ScriptedWindow.h"
#include "common/PublicFunc.h"
#include "hid/capture/RecordingHidPlatform.h"

namespace {

constexpr const wchar_t* kSuccessText = L"Firmware upgraded successful!";

// The 60 seconds are counted anew for each call and looked at only between pumps, so a pump that
// blocks delays the time-out.
bool WaitForWorkers(ScriptedWindow& window, const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!window.WorkersFinished()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (pump)
            pump();
        else
            window.WaitFor([&] { return window.WorkersFinished(); }, 50);
    }
    return true;
}

} // namespace

SessionRun RunCliSession(std::shared_ptr<HidPlatform> platform, const std::string& imagePath,
                         const std::function<void()>& pump) {
    HidPlatform* recorder = platform.get();
    if (!imagePath.empty())
        capture::NoteIfRecording(recorder, "image",
                                 std::filesystem::path(imagePath).filename().string());
    SessionRun run;
    {
        ScriptedWindow window(platform);
        window.OnPrompt([recorder](const std::wstring& text) {
            capture::NoteIfRecording(recorder, "prompt", WideToUtf8(text));
        });
        window.InitialScan();
        run.finished = WaitForWorkers(window, pump);
        // A scan that timed out leaves finished false and skips the update. If the press returns
        // false, finished keeps the scan's true.
        if (run.finished && !imagePath.empty()) {
            window.ChooseFile(Utf8ToWide(imagePath));
            if (window.OnBtnUpdate())
                run.finished = WaitForWorkers(window, pump);
        }
        // A platform may call the window from its own thread (a replay, the
        // virtual receiver): no event may reach a window being destroyed.
        platform->RegisterNotification(nullptr);
        window.StopWorkers();
        for (const ScriptedWindow::Prompt& p : window.Prompts())
            run.prompts.push_back(p.text);
    }
    // Only the last prompt decides: a success text followed by another prompt is a failure, and so
    // is a session with no prompts.
    run.succeeded = !run.prompts.empty() && run.prompts.back() == kSuccessText;
    capture::NoteIfRecording(recorder, "result", run.succeeded ? "success" : "failure");
    return run;
}

std::string CaptureImagePath(const std::string& capturePath, const std::string& imageNote) {
    if (imageNote.empty())
        return {};
    // Only a file name: a capture must not point anywhere else.
    const std::filesystem::path name = std::filesystem::path(imageNote).filename();
    // With the capture "caps/a.txt", the note "../x/fw.dat" gives "caps/fw.dat".
    return (std::filesystem::path(capturePath).parent_path() / name).string();
}
