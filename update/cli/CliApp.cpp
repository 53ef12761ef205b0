/*
 * Carries out one parsed command and turns its course into an exit status, a few lines of text or
 * a JSON document. RunCommand judges the image first, then chooses the platform, narrows it to one
 * device if asked, waits for a receiver and hands over to the command's own method. Methods that
 * talk to the receiver do so through a CliWindow, whose workers run beside this thread while loops
 * here deliver hotplug events and watch for stop signals. Each step adds what it learned to one
 * shared JSON object and returns an exit status. Finish may still alter that status for a replay,
 * so the document is printed last.
 */
#include "cli/CliApp.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/CliPaths.h"
#include "cli/CliPlatform.h"
#include "cli/CliSystem.h"
#include "cli/CliWindow.h"
#include "cli/VersionChange.h"
#include "common/PublicFunc.h"
#include "engine/FirmwareImage.h"
#include "engine/ImagePlan.h"
#include "engine/Session.h"
#include "engine/TransferLedger.h"
#include "hid/capture/CaptureOptions.h"
#include "inhibit/SleepInhibitor.h"

namespace {

using Clock = std::chrono::steady_clock;

// Added to the human lines and errors of a run on the virtual receiver, so that its output cannot
// be mistaken for that of real hardware.
constexpr const char* kVirtualSuffix = " (virtual receiver)";
// Bounds one version query. Reading back after an update has the longer bound below for all its
// tries together, as the receiver may be restarting.
constexpr auto kVersionWait = std::chrono::seconds(3);
constexpr auto kVerifyWait = std::chrono::seconds(15);
// Said for failures and stops of a session that leave the receiver plugged in. Unplugging and an
// unconfirmed update have wordings of their own.
constexpr const char* kStaysInUpdateMode =
    "The receiver is not updated and stays in update mode; run the update again.";

// The time left until t, never negative: a deadline already past gives 0, so that the waits return
// at once. Part milliseconds are dropped, so 1999.6 ms left gives 1999 and the caller's loop
// simply goes round once more.
int MsUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string VersionText(uint32_t word) {
    return WideToUtf8(FormatDeviceVersion(word));
}

// The two commands that only print text have no name here, because Run never prints a JSON
// document for them.
const char* CommandName(CliCommand command) {
    switch (command) {
    case CliCommand::List:
        return "list";
    case CliCommand::Version:
        return "version";
    case CliCommand::Flash:
        return "flash";
    case CliCommand::Info:
        return "info";
    case CliCommand::Help:
    case CliCommand::ProgramVersion:
        break;
    }
    return "";
}

// flash's "result" in --json: the exit status in a word.
const char* ResultName(int status) {
    // "refused" covers a bad image, a --device that is not there and a version change that --yes
    // does not allow, since all of them end with the usage status. Both stop signals share one
    // word; exit_code still tells them apart.
    switch (status) {
    case EXIT_CLI_OK:
        return "updated";
    case EXIT_CLI_NOT_VERIFIED:
        return "written-not-verified";
    case EXIT_CLI_USAGE:
        return "refused";
    case EXIT_CLI_NO_RECEIVER:
        return "no-receiver";
    case EXIT_CLI_NOT_PERMITTED:
        return "not-permitted";
    case EXIT_CLI_BUSY:
        return "busy";
    case EXIT_CLI_SIGINT:
    case EXIT_CLI_SIGTERM:
        return "stopped";
    default:
        return "failed";
    }
}

// Fixed words for scripts reading --json. The lines for people take theirs from ReceiverModeText
// instead.
const char* ModeName(ReceiverMode mode) {
    switch (mode) {
    case ReceiverMode::UpdateMode:
        return "update-mode";
    case ReceiverMode::LatestFirmware:
        return "latest-firmware";
    case ReceiverMode::NotPermitted:
        return "not-permitted";
    case ReceiverMode::Busy:
        return "busy";
    }
    return "";
}

// A version as --json gives it: the text the window shows and the word.
nlohmann::json VersionJson(uint32_t word) {
    // "known" is false for a receiver that answered with the unreadable word. When there was no
    // answer at all, callers leave the version out or write null, so the two cases stay distinct.
    return {{"text", VersionText(word)}, {"word", word}, {"known", word != VERSION_UNREADABLE}};
}

// One object serves one run: the fields are filled step by step and never reset. It refers to the
// caller's CliArgs, which must outlive it.
class Command {
public:
    Command(const CliArgs& args, const CliIo& io)
        : m_args(args), m_io(io), m_suffix(args.virtualReceiver ? kVirtualSuffix : "") {}

    // Finish comes before the printing because it can change the status and add the replay's
    // summary, and both belong in the document.
    int Run() {
        const int status = Finish(RunCommand());
        if (m_args.json && m_args.command != CliCommand::Help &&
            m_args.command != CliCommand::ProgramVersion)
            PrintJson(status);
        return status;
    }

private:
    // The order matters. Returns before m_platform is set leave it null, which Finish takes to
    // mean that there is nothing to record or replay; the commands below it may rely on both
    // platforms being set.
    int RunCommand() {
        switch (m_args.command) {
        case CliCommand::Help:
            std::fputs(CliHelpText().c_str(), m_io.out);
            return EXIT_CLI_OK;
        case CliCommand::ProgramVersion:
            std::fprintf(m_io.out, "%s %s\n", ProgramName().c_str(), VELMOR_VERSION);
            return EXIT_CLI_OK;
        // Returns before a platform is made, so an image can be examined on a system without any
        // receiver support.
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
        // A platform can be missing without an error text: the arguments were fine, but this
        // system offers none. Hence the different exit status.
        if (!m_platform) {
            Error("no receiver platform on this system: use --virtual");
            return EXIT_CLI_NO_RECEIVER;
        }
        // Only the file's name goes into the capture, not the folders that lead to it.
        if (!m_args.image.empty())
            capture::NoteIfRecording(m_platform.get(), "image",
                                     PathBytes(PathFromBytes(m_args.image).filename()));
        // The commands work through m_receivers, which --device narrows to one. m_platform stays
        // unfiltered for notifications, for the list and for naming the receivers that are there
        // when --device matches none.
        m_receivers = m_platform;
        if (!m_args.device.empty())
            m_receivers = OnlyDevice(m_platform, m_args.device);
        // Done before the first wait: from here on the loops learn of a stop through
        // PendingStopStatus and can end the workers in order.
        InstallStopSignals();
        // The list does not wait, since it also shows receivers that are not in update mode and
        // can say that there are none.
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
        // The status noted is the command's own, before an incomplete replay can turn it into a
        // failure below.
        capture::NoteIfRecording(m_platform.get(), "exit", std::to_string(status));
        if (m_replay) {
            m_replay->RegisterNotification(nullptr); // its thread must not reach a closing window
            const std::string summary = m_replay->Summary();
            if (m_args.json)
                m_json["replay"] = summary;
            else
                std::fprintf(m_io.out, "%s\n", summary.c_str());
            // Only a success is turned into a failure. A command that already failed keeps its
            // more exact status.
            if (status == EXIT_CLI_OK && !m_replay->Complete())
                status = EXIT_CLI_FAILED;
        }
        return status;
    }

    void PrintJson(int status) {
        m_json["command"] = CommandName(m_args.command);
        m_json["exit_code"] = status;
        // Null when no error was said; otherwise the last one, without the program's name and
        // suffix.
        m_json["error"] = m_error.empty() ? nlohmann::json() : nlohmann::json(m_error);
        m_json["virtual"] = m_args.virtualReceiver;
        if (m_args.command == CliCommand::Flash)
            m_json["result"] = ResultName(status);
        // Names that are not UTF-8 are shown escaped; nothing here can throw.
        const std::string text =
            m_json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fprintf(m_io.out, "%s\n", text.c_str());
        std::fflush(m_io.out);
    }

    // --- output ------------------------------------------------------------
    // Human lines: on standard error with --json (standard output is the
    // document's), left out with --quiet unless they are the result.
    FILE* HumanOut() const { return m_args.json ? m_io.err : m_io.out; }
    // Once a window exists the line goes through it. The window was given the same suffix in
    // MakeWindow, so none is added here; without a window this method adds it itself.
    void Result(const std::string& text) {
        if (m_args.json)
            return;
        if (m_window) {
            m_window->Say(text);
            return;
        }
        std::fprintf(m_io.out, "%s%s\n", text.c_str(), m_suffix.c_str());
        std::fflush(m_io.out);
    }
    // Progress remarks rather than results. As they pass through Result, --json drops them as well
    // as --quiet.
    void Chatter(const std::string& text) {
        if (!m_args.quiet)
            Result(text);
    }
    // The progress bar is ended first, so that the message does not land on its line. Standard
    // output is flushed before standard error is written, which keeps the order right when both go
    // to the same place. The bare text is kept for the document.
    void Error(const std::string& text) {
        if (m_window)
            m_window->EndBar();
        std::fflush(m_io.out);
        std::fprintf(m_io.err, "%s: %s%s\n", ProgramName().c_str(), text.c_str(), m_suffix.c_str());
        std::fflush(m_io.err);
        m_error = text;
    }

    // --- the image ---------------------------------------------------------
    int CheckImage() {
        // The tidied path opens the file and the shown form goes into messages and JSON. The image
        // is noted before the checks, so a refusal's document names it too.
        m_path = TidyPath(m_args.image);
        m_shown = ShownPath(m_path);
        m_json["image"] = m_shown;
        // info never talks to a receiver, so its refusals do not mention one.
        const char* untouched =
            m_args.command == CliCommand::Flash ? "; nothing was sent to the receiver" : "";
        if (const std::string problem = ImageFileProblem(m_path); !problem.empty()) {
            Error("cannot use " + m_shown + ": " + problem + untouched);
            return EXIT_CLI_USAGE;
        }
        // The one reading of the file: shown here, confirmed and sent.
        m_plan = std::make_shared<const ImagePlan>(PlanFirmwareImage(m_path));
        const ImagePlan& plan = *m_plan;
        // The plan is kept even when it is refused: Info reads its verdict and sections
        // afterwards.
        if (!plan.Ok()) {
            Error("cannot use " + m_shown + ": " + ImageVerdictText(plan.verdict) + untouched);
            return EXIT_CLI_USAGE;
        }
        m_json["image_version"] = VersionJson(plan.confirmVersion);
        m_json["total_length"] = plan.totalLength;
        return EXIT_CLI_OK;
    }

    // Shows what flash would do with the image. A refused image still ends with the status
    // CheckImage gave, whether or not its sections are printed.
    int Info() {
        const int status = CheckImage();
        m_json["would_send"] = status == EXIT_CLI_OK;
        if (status != EXIT_CLI_OK) {
            // Sections the walk got past are real and help to see what is
            // wrong further on; before that they are whatever the bytes say.
            if (m_plan->verdict == ImageVerdict::ATHeaderRejected ||
                m_plan->verdict == ImageVerdict::FirstNotAligned)
                PrintSections();
            return status;
        }
        const ImagePlan& plan = *m_plan;
        Result("Image: " + m_shown);
        PrintSections();
        Result("Total: " + std::to_string(plan.totalLength) + " bytes of data in " +
               std::to_string(plan.fileSize) + " bytes of file");
        const std::string prompt =
            WideToUtf8(FormatFileVersionPrompt(plan.confirmVersion, m_args.virtualVersion));
        Result("Confirmation: " + prompt);
        Result("Check: the image would be sent whole");
        m_json["file_size"] = plan.fileSize;
        m_json["confirmation"] = prompt;
        return EXIT_CLI_OK;
    }

    void PrintSections() {
        const ImagePlan& plan = *m_plan;
        nlohmann::json sections = nlohmann::json::array();
        for (std::size_t i = 0; i < plan.sections.size(); ++i) {
            const ImageSection& s = plan.sections[i];
            std::string pieces;
            // How many writes a section takes is told only for an accepted image, in the text and
            // in the JSON alike. A boot section of 4 pieces, for example, adds ", an erase and 4
            // boot writes" to its line and "boot_writes": 4 to its entry; a main section would
            // have "data_chunks" instead.
            if (plan.Ok())
                pieces = s.boot ? ", an erase and " + std::to_string(s.pieces) + " boot writes"
                                : ", " + std::to_string(s.pieces) + " data chunks";
            char text[200];
            std::snprintf(text, sizeof text,
                          "Section %zu (%s): address 0x%08X, length %u bytes, version %s "
                          "(0x%08X)",
                          i + 1, s.boot ? "boot" : "main", s.address, s.length,
                          VersionText(s.version).c_str(), s.version);
            Result(text + pieces);
            sections.push_back({{"kind", s.boot ? "boot" : "main"},
                                {"address", s.address},
                                {"length", s.length},
                                {"version", VersionJson(s.version)}});
            if (plan.Ok())
                sections.back()[s.boot ? "boot_writes" : "data_chunks"] = s.pieces;
        }
        m_json["sections"] = sections;
    }

    // --- the receiver ------------------------------------------------------
    // Waits for a receiver in update mode (on the hotplug descriptor) for up
    // to --wait seconds; says what there is instead when none comes.
    int WaitForReceiver() {
        // Fractions count: --wait 2.5 gives 2500 ms. With a wait of 0 the receivers are still
        // looked at once, because the deadline is tested only after the scan.
        auto deadline = Clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(m_args.waitSeconds * 1000));
        bool told = false;
        for (;;) {
            const std::vector<SeenReceiver> seen = SeeReceivers(*m_receivers);
            bool denied = false;
            bool latest = false;
            bool busy = false;
            // One receiver in update mode settles it, whatever state the others are in, so the
            // flags matter only when the whole list holds none.
            for (const SeenReceiver& r : seen) {
                if (r.mode == ReceiverMode::UpdateMode)
                    return EXIT_CLI_OK;
                denied = denied || r.mode == ReceiverMode::NotPermitted;
                latest = latest || r.mode == ReceiverMode::LatestFirmware;
                busy = busy || r.mode == ReceiverMode::Busy;
            }
            // Waiting is for a receiver to be plugged in; one in use stays so
            // for the length of an update.
            if (busy)
                return Busy("nothing was sent to the receiver");
            // The minimum can only bring the end forward. If a refusal is first seen 5 s into a 30
            // s wait, the end moves to 7 s; later rounds keep it there, as two seconds from then
            // lie further off. A wait with 1 s left keeps its 1 s.
            if (denied) // the permissions may follow the node a moment later
                deadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
            // The most specific reason is given first: a --device that is not there, then missing
            // permission, then a receiver that already runs the latest firmware, and last none at
            // all.
            if (Clock::now() >= deadline) {
                if (seen.empty() && !m_args.device.empty())
                    return NoSuchDevice();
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
            // Reached only when there is time left to wait, and said once however often the loop
            // goes round.
            if (!told) {
                Chatter("Waiting for the receiver in update mode...");
                told = true;
            }
            // Wakes for a hotplug event, a stop signal or the deadline. The signal is looked at
            // before the events are delivered, and the next round scans afresh, so the events
            // themselves need not say what changed.
            WaitReadable(m_platform->NotificationFd(), StopSignalFd(), MsUntil(deadline));
            if (const int status = PendingStopStatus()) {
                Error("stopped while waiting; nothing was sent to the receiver");
                return status;
            }
            m_platform->DispatchNotifications();
        }
    }

    // The caller's words finish the sentence by saying what was not done. The status is returned
    // so that callers can pass it straight on.
    int Busy(const std::string& what) {
        Error("the receiver is busy: another program is using it (an update or a version "
              "query); " +
              what + ". Try again when it is done.");
        return EXIT_CLI_BUSY;
    }

    // Why the window's device could not be opened for writing, as an exit
    // status; 0 when nothing stood in the way.
    int RefusedOpen(const std::string& what) {
        // Needs m_window, whose device keeps the reason of its last failed opening.
        switch (m_window->m_Hid.LastOpenFailure()) {
        case DeviceOpenFailure::Busy:
            return Busy(what);
        case DeviceOpenFailure::NotTheDevice:
            Error("the receiver's node now belongs to another device (the receiver was "
                  "unplugged or restarted); " +
                  what);
            return EXIT_CLI_NO_RECEIVER;
        // No reason worth naming: 0 lets the caller go on, or give its own, more general message.
        case DeviceOpenFailure::None:
        case DeviceOpenFailure::NotOpened:
            break;
        }
        return 0;
    }

    // --device names no receiver that is there: say which ones are.
    int NoSuchDevice() {
        // Looks at every receiver, not at the narrowed m_receivers, which has just turned out to
        // be empty. One without a path is left out, because --device could not name it. Entries
        // are joined with commas, each with its mode in brackets.
        std::string names;
        for (const SeenReceiver& r : SeeReceivers(*m_platform)) {
            if (!r.path.empty())
                names += (names.empty() ? "" : ", ") + ShownPath(r.path) + " (" +
                         ReceiverModeText(r.mode) + ")";
        }
        Error(
            "no receiver at " + ShownPath(m_args.device) + ": " +
            (names.empty() ? std::string("no receiver seen") : "the receivers seen are " + names) +
            " (see " + ProgramName() + " list)");
        return EXIT_CLI_USAGE;
    }

    // A window that only reads the receiver's version says nothing itself.
    std::unique_ptr<CliWindow> MakeWindow(bool forFlash) {
        // m_path and m_shown are empty and the plan is the blank one unless CheckImage has run, so
        // only flash gives the window an image. m_receivers must be set before this is called.
        CliWindow::Options o;
        o.assumeYes = m_args.assumeYes;
        o.imagePath = PathBytesToWide(m_path);
        o.shownPath = m_shown;
        o.lineSuffix = m_suffix;
        o.showDeviceState = forFlash;
        o.showVersion = forFlash;
        // With --json the document tells the outcome, so the window is kept as quiet as with
        // --quiet.
        o.quiet = m_args.quiet || m_args.json;
        o.out = HumanOut();
        // The bar needs a terminal on the stream that carries the human lines, which is standard
        // error with --json.
        o.progressBar = IsTerminal(o.out);
        o.inFd = m_io.inFd;
        o.plan = m_plan;
        return std::make_unique<CliWindow>(m_receivers, o);
    }

    // The device the window last worked with, or the one asked for when the window has no path.
    // Empty when neither is known.
    std::string DevicePath() const {
        const std::string path = m_window ? m_window->m_Hid.GetDevicePath() : std::string();
        return ShownPath(path.empty() ? m_args.device : path);
    }

    // Runs hotplug and watches signals until done() or the deadline; returns
    // the pending stop status (0 if none).
    int RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
        // The condition is tested first, so a result that is already there wins over a stop signal
        // that has not been looked at yet.
        while (!done() && Clock::now() < deadline) {
            // The wait is cut into slices of at most 100 ms because done() can turn true through a
            // worker, which wakes neither descriptor.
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
        // The scan starts the query and the answer arrives in cur_devVersion. True means that a
        // word came, even the unreadable one. A stop is kept in m_stopStatus, apart from the
        // return value, so callers have to look at both.
        m_window->InitialScan();
        // A receiver that could not be opened for the query (held by another
        // program, or no longer at its path) will not answer either.
        const int stop = RunUntil(
            [this] {
                return cur_devVersion.load() != VERSION_UNKNOWN || !m_window->DevicePresent() ||
                       m_window->m_Hid.LastOpenFailure() == DeviceOpenFailure::Busy ||
                       m_window->m_Hid.LastOpenFailure() == DeviceOpenFailure::NotTheDevice;
            },
            deadline);
        if (stop != 0)
            m_stopStatus = stop;
        return cur_devVersion.load() != VERSION_UNKNOWN;
    }

    // For use once m_stopStatus is set. The workers end before the message, so that it is the last
    // thing said.
    int StopAndSay(const std::string& what) {
        m_window->StopWorkers();
        Error(what);
        return m_stopStatus;
    }

    int List() {
        // Taken from m_platform, so the list is whole even with --device. The empty array is put
        // in place before the check, so the document has "receivers" also when none is seen.
        const std::vector<SeenReceiver> seen = SeeReceivers(*m_platform);
        m_json["receivers"] = nlohmann::json::array();
        if (seen.empty()) {
            Error("no receiver seen");
            return EXIT_CLI_NO_RECEIVER;
        }
        // Counted rather than flagged: one or more justify a query, but the answer is shown only
        // when there is exactly one.
        int updateMode = 0;
        for (const SeenReceiver& r : seen)
            updateMode += r.mode == ReceiverMode::UpdateMode;
        std::optional<uint32_t> version;
        // A busy receiver is never asked: its hold is another program's.
        if (updateMode > 0 && !m_args.noQuery) {
            m_window = MakeWindow(false);
            m_window->m_Hid.m_hOwnerWnd = nullptr; // the list says it all; no prompts
            if (ReadVersion(Clock::now() + kVersionWait))
                version = cur_devVersion.load();
            // The version was copied out above, so the window can go. Without it, Result prints
            // the list directly to standard output.
            m_window->StopWorkers();
            m_window.reset();
        }
        bool denied = false;
        for (const SeenReceiver& r : seen) {
            // The answer does not say which receiver gave it. With two in update mode it could
            // belong to either, so both are listed without a version.
            const bool versioned =
                r.mode == ReceiverMode::UpdateMode && updateMode == 1 && version.has_value();
            const std::string shown = r.path.empty() ? std::string() : ShownPath(r.path);
            Result((r.path.empty() ? std::string("(USB device)") : shown) + "  " +
                   ReceiverModeText(r.mode) +
                   (versioned ? "  " + VersionText(*version) : std::string()));
            m_json["receivers"].push_back(
                {{"path", r.path.empty() ? nlohmann::json() : nlohmann::json(shown)},
                 {"mode", ModeName(r.mode)},
                 {"version", versioned ? VersionJson(*version) : nlohmann::json()}});
            denied = denied || r.mode == ReceiverMode::NotPermitted;
        }
        // A stop during the query does not suppress the list, which is already printed; it only
        // decides the exit status.
        if (m_stopStatus != 0)
            return m_stopStatus;
        if (denied)
            Result(kNotPermittedHelp);
        // Seeing a receiver is enough for success, even one that may not be opened.
        return EXIT_CLI_OK;
    }

    // A receiver that answers 0xFFFFFFFF did answer: its version is shown
    // as the window shows it ("?").
    int Version() {
        m_window = MakeWindow(false);
        const bool answered = ReadVersion(Clock::now() + kVersionWait);
        // Noted before any of the ways out, so a failure's document names the device as well.
        m_json["device"] = DevicePath();
        if (m_stopStatus != 0)
            return StopAndSay("stopped; nothing was sent to the receiver");
        m_window->StopWorkers();
        // Without an answer the causes are tried from the most exact to the vaguest: the opening
        // was refused, no receiver is present, and finally a receiver that is there but silent.
        if (!answered) {
            if (const int status = RefusedOpen("nothing was sent to it"))
                return status;
        }
        if (!answered && !m_window->DevicePresent()) {
            Error("no receiver in update mode found: another device is listed before it, or it "
                  "was unplugged");
            return EXIT_CLI_NO_RECEIVER;
        }
        if (!answered) {
            Error("the receiver did not report its version");
            return EXIT_CLI_FAILED;
        }
        const uint32_t word = cur_devVersion.load();
        m_json["version"] = VersionJson(word);
        Result("Receiver firmware: " + VersionText(word) +
               (word == VERSION_UNREADABLE ? " (unknown)" : ""));
        return EXIT_CLI_OK;
    }

    // Runs in a fixed order: read the version, judge the change, start the session, watch it, stop
    // the workers and only then read the result. Nothing is written before OnBtnUpdate.
    int Flash() {
        m_window = MakeWindow(true);
        const bool known = ReadVersion(Clock::now() + kVersionWait);
        if (known)
            m_json["version_before"] = VersionJson(cur_devVersion.load());
        m_json["device"] = DevicePath();
        if (m_stopStatus != 0)
            return StopAndSay("stopped before the update began; nothing was sent to the "
                              "receiver");
        // A missing version does not by itself prevent the update. If the opening was not refused,
        // the change is judged with the receiver's version as unknown.
        if (!known) {
            if (const int status = RefusedOpen("nothing was sent to the receiver"))
                return status;
        }
        if (const int status = JudgeVersions(known ? cur_devVersion.load() : VERSION_UNKNOWN))
            return status;

        // Taken before the session starts and released after its workers have ended, so that no
        // part of the writing goes uncovered.
        SleepInhibitor inhibitor;
        inhibitor.Take(ProgramName(), "A receiver firmware update is being written");
        // Has to be set before OnBtnUpdate starts the session it is meant for. Seconds become
        // milliseconds: 2.5 gives 2500.
        SetStallBound(static_cast<uint32_t>(m_args.stallSeconds * 1000));
        if (!m_window->OnBtnUpdate()) {
            if (!m_window->DevicePresent()) {
                // The engine's scan stopped at another known device, or the
                // receiver left: nothing was written.
                Error("no receiver in update mode found: nothing was sent (another device is "
                      "listed before it, or it was unplugged)");
                return EXIT_CLI_NO_RECEIVER;
            }
            if (const int status = RefusedOpen("nothing was sent to the receiver"))
                return status;
            Error("the receiver cannot be opened");
            return EXIT_CLI_FAILED;
        }
        WatchSession();
        m_window->StopWorkers();
        m_window->EndBar();
        inhibitor.Release();

        // Read only after StopWorkers, when no worker is left that could still change it.
        const SessionResult result = GetSessionResult();
        m_json["data_sent"] = result.dataSent;
        // Success is tested before the stop: a signal that came too late to halt the session does
        // not turn a finished update into a failure. With --verify, Verify then skips its query
        // and returns the stop's status.
        if (result.outcome == SessionOutcome::Succeeded) {
            Result("Update succeeded: the receiver took all " +
                   std::to_string(m_plan->totalLength) + " bytes of " + m_shown);
            return m_args.verify ? Verify() : EXIT_CLI_OK;
        }
        // Comes before the failures below, because a requested stop makes the session end
        // unsuccessfully too and would otherwise be reported as some other fault.
        if (m_stopStatus != 0) {
            Error(std::string(result.dataSent ? "update interrupted. " : "stopped. ") +
                  kStaysInUpdateMode);
            return m_stopStatus;
        }
        if (result.failure == SessionFailure::Stalled) {
            char secs[32];
            // %g leaves out needless zeros: 30 is shown as 30 and 2.5 as 2.5.
            std::snprintf(secs, sizeof secs, "%g", m_args.stallSeconds);
            Error(std::string("the receiver made no progress for ") + secs +
                  " s (silent, asking again or busy): update stopped. " + kStaysInUpdateMode);
            return EXIT_CLI_FAILED;
        }
        // AnswerMissing tells the end of the input from a real refusal. A script run without a
        // terminal gets the hint about --yes this way.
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

    // The question names both versions; --yes alone writes only a newer
    // image (or one over a receiver whose version is not known), as a
    // script that meant to update must not downgrade or rewrite by accident.
    int JudgeVersions(uint32_t receiver) {
        // Returns 0 to go on. The refusals apply only with --yes; otherwise a downgrade or
        // reinstall goes on to the question, where the person decides. The change is noted in the
        // JSON before any refusal.
        const uint32_t image = m_plan->confirmVersion;
        const VersionChange change = CompareVersions(receiver, image);
        m_json["change"] = VersionChangeName(change);
        const std::string both = VersionText(receiver) + " \u2192 " + VersionText(image);
        if (m_args.assumeYes && change == VersionChange::Downgrade && !m_args.allowOlder) {
            Error("the image carries " + VersionText(image) + ", older than the receiver's " +
                  VersionText(receiver) + " (" + both +
                  "): --yes does not downgrade; add --allow-older to write it. Nothing was "
                  "sent to the receiver");
            return EXIT_CLI_USAGE;
        }
        // Each permission covers its own case: --allow-older does not let the same version be
        // written again, nor --allow-reinstall an older one.
        if (m_args.assumeYes && change == VersionChange::Reinstall && !m_args.allowReinstall) {
            Error("the receiver already runs " + VersionText(receiver) +
                  ", the version the image carries: --yes does not reinstall; add "
                  "--allow-reinstall to write it again. Nothing was sent to the receiver");
            return EXIT_CLI_USAGE;
        }
        // Must be set before OnBtnUpdate, as the session it starts asks the question.
        m_window->SetQuestionDetail(VersionChangeText(receiver, image, change));
        return 0;
    }

    // Until the session's worker ends: hotplug and signals. The engine ends
    // a session without progress itself; the meter says so meanwhile.
    void WatchSession() {
        // Set once the workers have been asked to stop. The loop then goes on until they have
        // ended, still delivering hotplug events but asking no second time.
        bool stopping = false;
        WatchTerminalSize();
        while (!m_window->WorkersFinished()) {
            // The 100 ms limit lets the loop notice finished workers, a resized terminal and a
            // growing stall even when no descriptor wakes it.
            WaitReadable(m_platform->NotificationFd(), StopSignalFd(), 100);
            m_platform->DispatchNotifications();
            if (TakeTerminalResize())
                m_window->RedrawBar();
            if (stopping) {
                // The stop is being carried out: its wake-up (and a further
                // SIGTERM's) must not turn this loop at full speed meanwhile.
                AcknowledgeStopSignal();
                continue;
            }
            if (const int status = PendingStopStatus()) {
                // Kept for Flash, which explains the stop once the session's result is known. The
                // workers are only asked to end here; Flash joins them afterwards.
                m_stopStatus = status;
                m_window->RequestStopWorkers();
                stopping = true;
                continue;
            }
            // Zero means no stall to show. Time spent on an open question is the user's, not the
            // receiver's, and before the transfer the ledger's time says nothing about it.
            m_window->ShowStall(g_bTransferring != 0 && !m_window->Asking()
                                    ? g_TransferLedger.SinceProgress()
                                    : std::chrono::milliseconds(0));
        }
    }

    int Verify() {
        // A new window: the one of the session was stopped and is closing.
        m_window.reset();
        // The old window is released above first, because assigning directly would build the new
        // one while the old still existed.
        m_window = MakeWindow(false);
        const auto deadline = Clock::now() + kVerifyWait;
        bool known = false;
        // All tries share the 15 s. A silent receiver costs 3 s a try; a try begun at 13 s ends at
        // 15, not 16. An absent one ends the try at once, and the time then goes into waiting for
        // its return.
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
        const uint32_t confirmed = m_plan->confirmVersion;
        const std::string want = VersionText(confirmed);
        // Stricter than Version, which accepts the unreadable word as an answer: here it cannot
        // confirm anything. The document then has no "version_after".
        if (!known || cur_devVersion.load() == VERSION_UNREADABLE) {
            // Written, but unconfirmed: another run of the update is not the answer.
            m_json["verified"] = false;
            Error(std::string("written, not verified: the receiver took the whole image but "
                              "did not report its version again") +
                  (g_bLatestPresent ? " (it came back with the latest-firmware id)" : "") +
                  "; the image carries " + want);
            return EXIT_CLI_NOT_VERIFIED;
        }
        const uint32_t got = cur_devVersion.load();
        m_json["version_after"] = VersionJson(got);
        // The words are compared, not their texts. A different version is a failure, whereas a
        // missing one has the not-verified status above, so scripts can tell them apart.
        m_json["verified"] = got == confirmed;
        if (got != confirmed) {
            Error("verify failed: the receiver reports " + VersionText(got) +
                  ", the image carries " + want);
            return EXIT_CLI_FAILED;
        }
        Result("Verified: the receiver reports " + VersionText(got) + ", as the image carries");
        return EXIT_CLI_OK;
    }

    const CliArgs& m_args;
    CliIo m_io;
    std::string m_suffix;
    std::string m_path;  // as opened
    std::string m_shown; // as shown
    // Starts as a blank plan rather than null: Info reads its verdict even after a file that could
    // not be used, and List and Version hand it to their window.
    std::shared_ptr<const ImagePlan> m_plan = std::make_shared<const ImagePlan>();
    std::shared_ptr<HidPlatform> m_platform;  // every receiver (and the capture's notes)
    std::shared_ptr<HidPlatform> m_receivers; // those the command may use (--device)
    std::shared_ptr<capture::ReplayHidPlatform> m_replay;
    // Declared after the platforms and so destroyed before them, which keeps them in place while
    // the window ends.
    std::unique_ptr<CliWindow> m_window;
    // Set while a window is at work, by ReadVersion or WatchSession. WaitForReceiver returns its
    // stop directly instead.
    int m_stopStatus = 0;
    std::string m_error; // the last error said
    nlohmann::json m_json = nlohmann::json::object();
};

} // namespace

// The temporary lives until the status has been computed and the document printed; its window and
// platforms are released before the caller goes on.
int RunCli(const CliArgs& args, const CliIo& io) {
    return Command(args, io).Run();
}
