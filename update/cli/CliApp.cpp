#include "CliApp.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "CaptureOptions.h"
#include "CliPaths.h"
#include "CliPlatform.h"
#include "CliSystem.h"
#include "CliWindow.h"
#include "FirmwareImage.h"
#include "ImageCheck.h"
#include "PublicFunc.h"
#include "Session.h"
#include "SleepInhibitor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kVirtualSuffix = " (virtual receiver)";
constexpr auto kVersionWait = std::chrono::seconds(3);
constexpr auto kVerifyWait = std::chrono::seconds(15);
constexpr const char* kStaysInUpdateMode =
    "The receiver is not updated and stays in update mode; run the update again.";

int MsUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string VersionText(uint32_t word) {
    return WideToUtf8(FormatDeviceVersion(word));
}

class Command {
public:
    Command(const CliArgs& args, const CliIo& io)
        : m_args(args), m_io(io), m_suffix(args.virtualReceiver ? kVirtualSuffix : "") {}

    int Run() { return Finish(RunCommand()); }

private:
    int RunCommand() {
        switch (m_args.command) {
        case CliCommand::Help:
            std::fputs(CliHelpText(), m_io.out);
            return EXIT_CLI_OK;
        case CliCommand::ProgramVersion:
            std::fprintf(m_io.out, "update-cli %s\n", VELMOR_VERSION);
            return EXIT_CLI_OK;
        case CliCommand::Info:
            return Info();
        case CliCommand::List:
        case CliCommand::Version:
        case CliCommand::Flash:
            break;
        }
        if (m_args.command == CliCommand::Flash) {
            // The whole image is judged before any device is looked at.
            if (const int status = CheckImage(); status != EXIT_CLI_OK)
                return status;
        }
        CliPlatformChoice choice = MakeCliPlatform(m_args);
        if (!choice.error.empty()) {
            Error(choice.error);
            return EXIT_CLI_USAGE;
        }
        m_platform = std::move(choice.platform);
        m_replay = std::move(choice.replay);
        if (!m_platform) {
            Error("no receiver platform on this system: use --virtual");
            return EXIT_CLI_NO_RECEIVER;
        }
        if (!m_args.image.empty())
            capture::NoteIfRecording(m_platform.get(), "image",
                                     PathBytes(PathFromBytes(m_args.image).filename()));
        InstallStopSignals();
        if (m_args.command == CliCommand::List)
            return List();
        if (const int status = WaitForReceiver(); status != EXIT_CLI_OK)
            return status;
        return m_args.command == CliCommand::Version ? Version() : Flash();
    }

    // How the command ended goes into a capture; a replay says how it went and
    // fails a session that did not play the whole capture.
    int Finish(int status) {
        if (!m_platform)
            return status;
        capture::NoteIfRecording(m_platform.get(), "exit", std::to_string(status));
        if (m_replay) {
            m_replay->RegisterNotification(nullptr); // its thread must not reach a closing window
            std::fprintf(m_io.out, "%s\n", m_replay->Summary().c_str());
            if (status == EXIT_CLI_OK && !m_replay->Complete())
                status = EXIT_CLI_FAILED;
        }
        return status;
    }

    // --- output ------------------------------------------------------------
    void Line(const std::string& text) {
        if (m_window) {
            m_window->Say(text);
            return;
        }
        std::fprintf(m_io.out, "%s%s\n", text.c_str(), m_suffix.c_str());
        std::fflush(m_io.out);
    }
    void Error(const std::string& text) {
        std::fflush(m_io.out);
        std::fprintf(m_io.err, "update-cli: %s%s\n", text.c_str(), m_suffix.c_str());
        std::fflush(m_io.err);
    }

    // --- the image ---------------------------------------------------------
    int CheckImage() {
        m_path = TidyPath(m_args.image);
        m_shown = ShownPath(m_path);
        std::error_code ec;
        if (std::filesystem::is_directory(PathFromBytes(m_path), ec)) {
            Error("cannot use " + m_shown + ": it is a directory, not a firmware image");
            return EXIT_CLI_USAGE;
        }
        m_check = CheckFirmwareImage(m_path);
        if (!m_check.Ok()) {
            Error("cannot use " + m_shown + ": " + ImageVerdictText(m_check.verdict) +
                  "; nothing was sent to the receiver");
            return EXIT_CLI_USAGE;
        }
        return EXIT_CLI_OK;
    }

    int Info() {
        if (const int status = CheckImage(); status != EXIT_CLI_OK) {
            // The sections found so far still help to see what is wrong.
            PrintSections();
            return status;
        }
        Line("Image: " + m_shown);
        PrintSections();
        Line("Total: " + std::to_string(m_check.totalLength) + " bytes of data in " +
             std::to_string(m_check.fileSize) + " bytes of file");
        Line("Confirmation: " +
             WideToUtf8(FormatFileVersionPrompt(m_check.confirmVersion, m_args.virtualVersion)));
        Line("Check: the image would be sent whole");
        return EXIT_CLI_OK;
    }

    void PrintSections() {
        for (std::size_t i = 0; i < m_check.sections.size(); ++i) {
            const ImageSection& s = m_check.sections[i];
            char text[200];
            std::snprintf(text, sizeof text,
                          "Section %zu (%s): address 0x%08X, length %u bytes, version %s "
                          "(0x%08X)",
                          i + 1, s.boot ? "boot" : "main", s.address, s.length,
                          VersionText(s.version).c_str(), s.version);
            Line(text);
        }
    }

    // --- the receiver ------------------------------------------------------
    // Waits for a receiver in update mode (on the hotplug descriptor) for up
    // to --wait seconds; says what there is instead when none comes.
    int WaitForReceiver() {
        auto deadline = Clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(m_args.waitSeconds * 1000));
        bool told = false;
        for (;;) {
            const std::vector<SeenReceiver> seen = SeeReceivers(*m_platform);
            bool denied = false;
            bool latest = false;
            for (const SeenReceiver& r : seen) {
                if (r.mode == ReceiverMode::UpdateMode)
                    return EXIT_CLI_OK;
                denied = denied || r.mode == ReceiverMode::NotPermitted;
                latest = latest || r.mode == ReceiverMode::LatestFirmware;
            }
            if (denied) // the permissions may follow the node a moment later
                deadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
            if (Clock::now() >= deadline) {
                if (denied) {
                    Error(kNotPermittedHelp);
                    return EXIT_CLI_NOT_PERMITTED;
                }
                Error(latest ? "the receiver runs the latest firmware and is not in update "
                               "mode; nothing to do"
                             : "no receiver in update mode found: plug it in while holding it "
                               "in update mode" +
                                   std::string(m_args.waitSeconds > 0 ? "" : " (or use --wait)"));
                return EXIT_CLI_NO_RECEIVER;
            }
            if (!told) {
                Line("Waiting for the receiver in update mode...");
                told = true;
            }
            WaitReadable(m_platform->NotificationFd(), StopSignalFd(), MsUntil(deadline));
            if (const int status = PendingStopStatus()) {
                Error("stopped while waiting; nothing was sent to the receiver");
                return status;
            }
            m_platform->DispatchNotifications();
        }
    }

    std::unique_ptr<CliWindow> MakeWindow(bool showDeviceState) {
        CliWindow::Options o;
        o.assumeYes = m_args.assumeYes;
        o.imagePath = PathBytesToWide(m_path);
        o.shownPath = m_shown;
        o.lineSuffix = m_suffix;
        o.showDeviceState = showDeviceState;
        o.progressBar = IsTerminal(m_io.out);
        o.out = m_io.out;
        o.inFd = m_io.inFd;
        return std::make_unique<CliWindow>(m_platform, o);
    }

    // Runs hotplug and watches signals until done() or the deadline; returns
    // the pending stop status (0 if none).
    int RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        while (!done() && Clock::now() < deadline) {
            WaitReadable(m_platform->NotificationFd(), StopSignalFd(),
                         std::min(MsUntil(deadline), 100));
            m_platform->DispatchNotifications();
            if (const int status = PendingStopStatus())
                return status;
        }
        return 0;
    }

    // Starts the version query and waits (bounded) for its answer; not when
    // the scan found no receiver in update mode to ask.
    bool ReadVersion(Clock::time_point deadline) {
        m_window->InitialScan();
        const int stop = RunUntil(
            [this] {
                return cur_devVersion.load() != VERSION_UNKNOWN || !m_window->DevicePresent();
            },
            deadline);
        if (stop != 0)
            m_stopStatus = stop;
        return cur_devVersion.load() != VERSION_UNKNOWN;
    }

    int StopAndSay(const std::string& what) {
        m_window->StopWorkers();
        Error(what);
        return m_stopStatus;
    }

    int List() {
        const std::vector<SeenReceiver> seen = SeeReceivers(*m_platform);
        if (seen.empty()) {
            Error("no receiver seen");
            return EXIT_CLI_NO_RECEIVER;
        }
        int updateMode = 0;
        for (const SeenReceiver& r : seen)
            updateMode += r.mode == ReceiverMode::UpdateMode;
        std::string version;
        if (updateMode > 0) {
            m_window = MakeWindow(false);
            m_window->m_Hid.m_hOwnerWnd = nullptr; // the list says it all; no prompts
            if (ReadVersion(Clock::now() + kVersionWait))
                version = "  " + VersionText(cur_devVersion.load());
            m_window->StopWorkers();
            m_window.reset();
        }
        bool denied = false;
        for (const SeenReceiver& r : seen) {
            const bool versioned = r.mode == ReceiverMode::UpdateMode && updateMode == 1;
            Line((r.path.empty() ? std::string("(USB device)") : ShownPath(r.path)) + "  " +
                 ReceiverModeText(r.mode) + (versioned ? version : std::string()));
            denied = denied || r.mode == ReceiverMode::NotPermitted;
        }
        if (m_stopStatus != 0)
            return m_stopStatus;
        if (denied)
            Line(kNotPermittedHelp);
        return EXIT_CLI_OK;
    }

    int Version() {
        m_window = MakeWindow(false);
        const bool known = ReadVersion(Clock::now() + kVersionWait);
        if (m_stopStatus != 0)
            return StopAndSay("stopped; nothing was sent to the receiver");
        m_window->StopWorkers();
        if (!known && !m_window->DevicePresent()) {
            Error("no receiver in update mode found: another device is listed before it, or it "
                  "was unplugged");
            return EXIT_CLI_NO_RECEIVER;
        }
        if (!known || cur_devVersion.load() == VERSION_UNREADABLE) {
            Error("the receiver did not report its version");
            return EXIT_CLI_FAILED;
        }
        return EXIT_CLI_OK;
    }

    int Flash() {
        m_window = MakeWindow(true);
        ReadVersion(Clock::now() + kVersionWait);
        if (m_stopStatus != 0)
            return StopAndSay("stopped before the update began; nothing was sent to the "
                              "receiver");

        SleepInhibitor inhibitor;
        inhibitor.Take("update-cli", "A receiver firmware update is being written");
        if (!m_window->OnBtnUpdate()) {
            if (!m_window->DevicePresent()) {
                // The engine's scan stopped at another known device, or the
                // receiver left: nothing was written.
                Error("no receiver in update mode found: nothing was sent (another device is "
                      "listed before it, or it was unplugged)");
                return EXIT_CLI_NO_RECEIVER;
            }
            Error("the receiver cannot be opened");
            return EXIT_CLI_FAILED;
        }
        const bool stalled = WatchSession();
        m_window->StopWorkers();
        inhibitor.Release();

        const SessionResult result = GetSessionResult();
        if (result.outcome == SessionOutcome::Succeeded) {
            Line("Update succeeded: the receiver took all " + std::to_string(m_check.totalLength) +
                 " bytes of " + m_shown);
            return m_args.verify ? Verify() : EXIT_CLI_OK;
        }
        if (m_stopStatus != 0) {
            Error(std::string(result.dataSent ? "update interrupted. " : "stopped. ") +
                  kStaysInUpdateMode);
            return m_stopStatus;
        }
        if (stalled) {
            char secs[32];
            std::snprintf(secs, sizeof secs, "%g", m_args.stallSeconds);
            Error(std::string("the receiver answered nothing for ") + secs +
                  " s: update stopped. " + kStaysInUpdateMode);
            return EXIT_CLI_FAILED;
        }
        if (result.failure == SessionFailure::NotConfirmed) {
            Error(std::string(m_window->AnswerMissing()
                                  ? "no answer to the question (end of input; --yes confirms)"
                                  : "not confirmed") +
                  ": nothing was written; the receiver stays in update mode");
            return EXIT_CLI_FAILED;
        }
        if (result.failure == SessionFailure::DeviceGone) {
            Error("update failed: the receiver was unplugged. Plug it in again, held in "
                  "update mode, and run the update again.");
            return EXIT_CLI_FAILED;
        }
        Error(std::string("update failed: ") + SessionFailureText(result.failure) + ". " +
              kStaysInUpdateMode);
        return EXIT_CLI_FAILED;
    }

    // Until the session's worker ends: hotplug, signals and the stall watch.
    // True when the session was stopped because the receiver went silent.
    bool WatchSession() {
        const auto stallAfter =
            std::chrono::milliseconds(static_cast<int64_t>(m_args.stallSeconds * 1000));
        uint64_t seen = ReportsReceived();
        auto lastHeard = Clock::now();
        bool stopping = false;
        bool stalled = false;
        while (!m_window->WorkersFinished()) {
            WaitReadable(m_platform->NotificationFd(), StopSignalFd(), 100);
            m_platform->DispatchNotifications();
            const auto now = Clock::now();
            const uint64_t count = ReportsReceived();
            if (count != seen || m_window->Asking()) {
                seen = count;
                lastHeard = now;
            }
            if (stopping) {
                // The stop is being carried out: its wake-up (and a further
                // SIGTERM's) must not turn this loop at full speed meanwhile.
                AcknowledgeStopSignal();
                continue;
            }
            if (const int status = PendingStopStatus()) {
                m_stopStatus = status;
                m_window->RequestStopWorkers();
                stopping = true;
            } else if (now - lastHeard >= stallAfter) {
                stalled = true;
                m_window->RequestStopWorkers();
                stopping = true;
            }
        }
        return stalled;
    }

    int Verify() {
        // A new window: the one of the session was stopped and is closing.
        m_window.reset();
        m_window = MakeWindow(false);
        const auto deadline = Clock::now() + kVerifyWait;
        bool known = false;
        while (!known && Clock::now() < deadline && m_stopStatus == 0) {
            known = ReadVersion(std::min(deadline, Clock::now() + kVersionWait));
            if (!known) // the receiver may be restarting: wait for it to come back
                RunUntil([this] { return m_window->DevicePresent(); }, deadline);
        }
        m_window->StopWorkers();
        if (m_stopStatus != 0) {
            Error("stopped before the version was read back; the update itself succeeded");
            return m_stopStatus;
        }
        const std::string want = VersionText(m_check.confirmVersion);
        if (!known || cur_devVersion.load() == VERSION_UNREADABLE) {
            Error(std::string("not verified: the receiver did not report its version again") +
                  (g_bLatestPresent ? " (it came back with the latest-firmware id)" : "") +
                  "; the image carries " + want);
            return EXIT_CLI_FAILED;
        }
        const uint32_t got = cur_devVersion.load();
        if (got != m_check.confirmVersion) {
            Error("verify failed: the receiver reports " + VersionText(got) +
                  ", the image carries " + want);
            return EXIT_CLI_FAILED;
        }
        Line("Verified: the receiver reports " + VersionText(got) + ", as the image carries");
        return EXIT_CLI_OK;
    }

    const CliArgs& m_args;
    CliIo m_io;
    std::string m_suffix;
    std::string m_path;  // as opened
    std::string m_shown; // as shown
    ImageCheck m_check;
    std::shared_ptr<HidPlatform> m_platform;
    std::shared_ptr<capture::ReplayHidPlatform> m_replay;
    std::unique_ptr<CliWindow> m_window;
    int m_stopStatus = 0;
};

} // namespace

int RunCli(const CliArgs& args, const CliIo& io) {
    return Command(args, io).Run();
}
