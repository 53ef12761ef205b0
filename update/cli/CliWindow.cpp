/*
 * Turns the engine's window callbacks into terminal text and answers its prompts from the options
 * or an input descriptor. Output goes to m_options.out under m_outLock, so lines from different
 * threads do not mix. A drawn bar leaves its line open and sets m_barShown; whole-line output
 * first closes that line through EndBarLine. Progress reaches the bar by way of DrawBar, which
 * reads the transfer ledger and lets m_meter decide whether a redraw is due.
 */
#include "cli/CliWindow.h"

#include "cli/CliSystem.h"
#include "common/PublicFunc.h"
#include "engine/FirmwareImage.h"
#include "engine/TransferLedger.h"
#include "res/resource.h"

CliWindow::CliWindow(std::shared_ptr<HidPlatform> platform, Options options)
    : CUpdateWindow(std::move(platform)), m_options(std::move(options)) {}

// Both stops belong here and not in the base destructor: by then the overrides and members such as
// m_outLock, which a late callback would use, are already gone.
CliWindow::~CliWindow() {
    StopDeviceEvents(); // a replayed capture delivers them on a thread of its own
    StopWorkers();
}

void CliWindow::EndBarLine() {
    if (m_barShown) {
        std::fputc('\n', m_options.out);
        m_barShown = false;
    }
}

void CliWindow::EndBar() {
    std::lock_guard<std::mutex> hold(m_outLock);
    EndBarLine();
    std::fflush(m_options.out);
}

// A width of zero or less, as when the output has no known size, counts as 80.
int CliWindow::Columns() const {
    const int columns = TerminalColumns(m_options.out);
    return columns > 0 ? columns : 80;
}

void CliWindow::RedrawBar() {
    std::lock_guard<std::mutex> hold(m_outLock);
    // With no bar line open, the carriage return and erase below would wipe whatever else stands
    // on the current line.
    if (!m_barShown)
        return;
    if (const std::optional<std::string> line = m_meter.Redraw(Columns())) {
        std::fprintf(m_options.out, "\r\033[K%s", line->c_str());
        std::fflush(m_options.out);
    }
}

void CliWindow::Chatter(const std::string& line) {
    if (!m_options.quiet)
        Say(line);
}

// Takes m_outLock itself. The mutex is not recursive, so a caller must not hold it.
void CliWindow::Say(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_outLock);
    EndBarLine();
    std::fputs(line.c_str(), m_options.out);
    std::fputs(m_options.lineSuffix.c_str(), m_options.out);
    std::fputc('\n', m_options.out);
    std::fflush(m_options.out);
}

PromptAnswer CliWindow::ShowPrompt(const std::wstring& text, PromptButtons buttonType) {
    if (IsClosing())
        return PromptAnswer::Cancel;
    std::string narrow = WideToUtf8(text);
    // Only an OK/Cancel prompt is a question; other kinds are printed and count as accepted
    // without reading input.
    if (buttonType != PROMPT_OK_CANCEL) {
        Chatter(narrow);
        return PromptAnswer::Ok;
    }
    if (!m_questionDetail.empty())
        narrow += " (" + m_questionDetail + ")";
    if (m_options.assumeYes) {
        Chatter(narrow + " [y/N] y");
        return PromptAnswer::Ok;
    }
    {
        // The lock covers only the printing. Held during the wait for an answer, it would block
        // every other thread that has something to print.
        std::lock_guard<std::mutex> hold(m_outLock);
        EndBarLine();
        std::fprintf(m_options.out, "%s%s [y/N] ", narrow.c_str(), m_options.lineSuffix.c_str());
        std::fflush(m_options.out);
    }
    m_asking = true;
    std::string answer;
    const bool got = m_options.inFd >= 0 &&
                     ReadAnswerLine(m_options.inFd, &answer, [this] { return IsClosing(); });
    m_asking = false;
    if (!got) {
        // A failed read while closing is a cancelled wait; otherwise the input had no answer to
        // give, which AnswerMissing reports.
        m_answerMissing = !IsClosing();
        std::lock_guard<std::mutex> hold(m_outLock);
        std::fputc('\n', m_options.out);
        std::fflush(m_options.out);
        return PromptAnswer::Cancel;
    }
    // Only the first character counts, so "yes" accepts, while an empty line or " y" declines.
    return (!answer.empty() && (answer[0] == 'y' || answer[0] == 'Y')) ? PromptAnswer::Ok
                                                                       : PromptAnswer::Cancel;
}

void CliWindow::EnableUpdateButton(bool enable) {
    m_updateEnabled = enable;
}

void CliWindow::ShowDeviceState(bool present) {
    const bool was = m_present.exchange(present);
    // "Connected" is said once per change, but the request to insert the receiver comes with each
    // report of absence, including the first, when m_present is already false.
    if (m_options.showDeviceState && (was != present || !present))
        Chatter(present ? "Receiver connected" : "Insert the receiver (held in update mode)");
}

void CliWindow::SetProgressPos(int pos) {
    if (m_options.quiet)
        return;
    // This branch runs before the lock is taken because Say locks too. With the last tenth at 3,
    // position 37 prints nothing and 40 prints "Progress: 40%".
    if (!m_options.progressBar) {
        // A line per tenth keeps a log readable.
        if (pos > 0 && pos / 10 != m_lastProgressTenth.exchange(pos / 10))
            Say("Progress: " + std::to_string(pos) + "%");
        if (pos == 0)
            m_lastProgressTenth = 0;
        return;
    }
    std::lock_guard<std::mutex> hold(m_outLock);
    // Position 0 starts a new run: the meter forgets its start time and rate, and nothing is drawn
    // until the next call. Other positions only trigger a redraw, as the figures come from the
    // ledger.
    if (pos == 0) {
        m_meter.Reset();
        return;
    }
    DrawBar(g_TransferLedger.InBootSection() ? ProgressPhase::WritingBoot : ProgressPhase::Writing);
}

void CliWindow::OnBootErase() {
    if (m_options.quiet || !m_options.progressBar)
        return;
    std::lock_guard<std::mutex> hold(m_outLock);
    DrawBar(ProgressPhase::Erasing);
}

void CliWindow::ShowStall(std::chrono::milliseconds since) {
    if (m_options.quiet)
        return;
    // Whole seconds, cut down: 2999 ms gives 0 and 3400 ms gives 3, so the text changes at most
    // once per second.
    const int seconds =
        since >= kStallShown
            ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(since).count())
            : 0;
    std::lock_guard<std::mutex> hold(m_outLock);
    if (seconds == m_stalledShown)
        return;
    const bool began = m_stalledShown == 0;
    m_stalledShown = seconds;
    if (!m_options.progressBar) {
        if (seconds > 0 && began) {
            EndBarLine();
            std::fprintf(m_options.out,
                         "Stalled: no progress for %d s (the update stops after %g s without "
                         "progress)%s\n",
                         seconds, StallBound() / 1000.0, m_options.lineSuffix.c_str());
            std::fflush(m_options.out);
        }
        return;
    }
    // A return to 0 also redraws an open bar, which puts the phase back in place of the stall
    // text.
    if (m_barShown || seconds > 0)
        DrawBar(m_lastPhase);
}

void CliWindow::DrawBar(ProgressPhase phase) {
    // The ledger's counters: what went out whole of the confirmed plan.
    m_lastPhase = phase;
    const std::optional<std::string> line =
        m_meter.Update(g_TransferLedger.BytesSent(), g_TransferLedger.TotalBytes(), phase,
                       Columns(), ProgressMeter::Clock::now(), m_stalledShown);
    if (!line)
        return;
    // Return to the first column, erase to the end of the line, then write without a newline so
    // that the next draw can replace the text.
    std::fprintf(m_options.out, "\r\033[K%s", line->c_str());
    std::fflush(m_options.out);
    m_barShown = true;
}

void CliWindow::SetVersionLabel(const std::wstring& text) {
    if (!text.empty() && m_options.showVersion && !m_options.quiet)
        Say("Receiver firmware: " + WideToUtf8(text));
}

std::shared_ptr<const ImagePlan> CliWindow::PlanChosenImage(const std::wstring& path) {
    // The prepared plan stands for one path only; ShowOpenFileDialog hands out that same path, so
    // the two normally meet here.
    if (m_options.plan && path == m_options.imagePath)
        return m_options.plan;
    return CUpdateWindow::PlanChosenImage(path);
}

bool CliWindow::ShowOpenFileDialog(const std::wstring&, const std::wstring&, const std::wstring&,
                                   OpenFileFlags, std::wstring* chosenPath) {
    if (IsClosing() || m_options.imagePath.empty())
        return false;
    *chosenPath = m_options.imagePath;
    Chatter("Firmware image: " + m_options.shownPath);
    return true;
}
