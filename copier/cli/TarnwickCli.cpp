/*
 * Turns the arguments into one check, copy, listing or help text with its exit status, or leaves
 * them to the window by returning nullopt. RunCommandLine has RunMode dispatch on the parsed mode,
 * then flushes the output, since a failed write overrides whatever status the run earned. A copy
 * loads the file once, lists the drives, asks, and only then writes, with a ConsoleCopyObserver
 * printing a line per drive and gathering what the exit status depends on. Results go to
 * context.out; questions, notices and explanations go to context.err, so a script can parse the
 * first alone. WindowUnavailable works apart from all this, from arguments and environment only.
 */
#include "cli/TarnwickCli.h"

#include "cli/TarnwickArgs.h"
#include "core/CopyStop.h"
#include "core/PrintableText.h"
#include "core/TarnwickTexts.h"
#include "core/UsageError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

#ifndef TARNWICK_VERSION
// Used when the build defines no version: --version then prints "Tarnwick 0".
#define TARNWICK_VERSION "0"
#endif

namespace tarnwick {

namespace {

// HelpWith joins the help from a start, kHelpOptions, the generated list of check codes, kHelpEnd
// and the stop statuses. The start and the stop statuses differ between the two programs; the rest
// is shared.
const char* const kHelpStart =
    "Usage: Tarnwick [FILE]\n"
    "       Tarnwick --check FILE\n"
    "       Tarnwick --copy FILE [--yes] [--verify]\n"
    "       Tarnwick --list | --help | --version\n"
    "Copy a checked gamepad firmware image (*.dat) onto a gamepad in upgrade\n"
    "mode, which shows up as a removable USB drive whose volume label reads like\n"
    "V1_05.\n"
    "\n"
    "Without options, Tarnwick opens its window, with FILE chosen and checked when\n"
    "given. The options run the same check and copy without a window, for\n"
    "scripts; they need no display.\n"
    "\n";
// tarnwick-console has no window to speak of.
const char* const kWindowlessHelpStart =
    "Usage: tarnwick-console --check FILE\n"
    "       tarnwick-console --copy FILE [--yes] [--verify]\n"
    "       tarnwick-console --list | --help | --version\n"
    "Copy a checked gamepad firmware image (*.dat) onto a gamepad in upgrade\n"
    "mode, which shows up as a removable USB drive whose volume label reads like\n"
    "V1_05. Tarnwick's check and copy, without a window, for scripts and consoles.\n"
    "\n";
// Has to end with the heading of the check codes, because HelpWith appends that list directly
// after it.
const char* const kHelpOptions =
    "  --check FILE  check FILE and print its result code, then the version it\n"
    "                declares and its CRC-32 (or, for an invalid file, the reason),\n"
    "                one \"name: value\" line each\n"
    "  --copy FILE   read and check FILE once, then copy those bytes onto every\n"
    "                gamepad drive; print one line per drive: mount point, volume\n"
    "                label, CRC-32 of the bytes written and result, separated by\n"
    "                tabs\n"
    "  --yes         with --copy: copy without asking first\n"
    "  --verify      with --copy: read each copy back from the drive, past the\n"
    "                system's cache, and fail when it differs (a gamepad may hand\n"
    "                back other bytes once it has taken the file, so this is off\n"
    "                by default)\n"
    "  --list        print the gamepad drives: mount point, volume label and the\n"
    "                version the label shows, separated by tabs\n"
    "  -h, --help    display this help and exit\n"
    "  --version     output version information and exit\n"
    "\n"
    "Control characters in printed names and labels are shown as escapes (\\n, \\t,\n"
    "\\x1B).\n"
    "\n"
    "A copy counts as successful only when every byte is written and flushed to\n"
    "the drive and the drive took at least 3 seconds to take it (a gamepad that\n"
    "refuses an image ends the copy sooner). Only a regular file under the\n"
    "firmware's name is replaced: a folder, link, device node or FIFO there is\n"
    "left alone and the copy to that drive fails. A drive that no longer carries\n"
    "the filesystem (label and UUID) found before the question gets nothing. A\n"
    "copy that fails or is cut off while writing removes the incomplete file from\n"
    "the drive; a whole file stays. A stop during --copy ends it the same way,\n"
    "begins no further drive and names the drives that hold a whole copy.\n"
    "\n"
    "Check result codes:\n";

// The leading blank line closes the list of check codes. The numbers are typed by hand, so a
// change to the EXIT_ values has to be repeated here.
const char* const kHelpEnd =
    "\n"
    "Exit status:\n"
    "   0  the file is valid (--check), every copy succeeded (--copy), a gamepad\n"
    "      drive was found (--list)\n"
    "   1  a copy failed, or it was not confirmed\n"
    "   2  wrong usage, or the firmware file is invalid or cannot be read\n"
    "   3  no gamepad drive was found\n"
    "   4  every drive that failed refused to be written: this user may not write\n"
    "      it, or it is write-protected (other drives may have taken the copy)\n"
    "   5  the output could not be written (such as to a full device)\n";
const char* const kStopStatuses =
    " 130  stopped by SIGINT (Ctrl-C); 143 by SIGTERM; 129 by SIGHUP\n";
// tarnwick-console runs on Windows, whose console stops a program its own way.
const char* const kWindowlessStopStatuses =
    " 130  stopped by Ctrl-C; 143 by Ctrl-Break or by closing the console\n";

// The window toolkit's options, which the window takes for itself.
constexpr std::string_view kToolkitOptionsWithValue[] = {
    "-platform",    "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle",       "-session",       "-style",  "-stylesheet",
    "-display",     "-geometry",           "-title",         "-name",   "-qmljsdebugger",
};
// Options without a value: in "-reverse fw.dat" only the first argument is the toolkit's, and
// fw.dat remains for Tarnwick.
constexpr std::string_view kToolkitFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                              "-sync"};

// The toolkit reads "--platform" as "-platform" too.
std::string_view ToolkitSpelling(std::string_view arg) {
    // Drops one dash only, so "--style" becomes "-style" and "-style" stays as it is. The result
    // views the caller's text and must not outlive it.
    return arg.starts_with("--") ? arg.substr(1) : arg;
}

// 0: not the toolkit's; 1: a flag or NAME=VALUE; 2: takes the next argument as its value.
int ToolkitArgumentCount(std::string_view arg) {
    arg = ToolkitSpelling(arg);
    // An exact match spans two arguments ("-style fusion"), the joined form one ("-style=fusion").
    for (std::string_view option : kToolkitOptionsWithValue) {
        if (arg == option) {
            return 2;
        }
        // One option can be the start of another, hence the test for '=' right after the name:
        // "-platformtheme=x" has 't' at index 9, so "-platform" passes it by and its own entry
        // matches later. The size test keeps that index in range.
        if (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=') {
            return 1;
        }
    }
    // Flags match as a whole only: "-sync=1" gives 0 and is left for Tarnwick's own reading.
    return std::find(std::begin(kToolkitFlags), std::end(kToolkitFlags), arg) !=
                   std::end(kToolkitFlags)
               ? 1
               : 0;
}

// A result text spans two lines on screen; a script reads it on one.
std::string OneLine(std::string_view text) {
    std::string str;
    // "A\r\nB" becomes "A B": the \r of a pair is dropped and the \n turns into the space. A \r or
    // \n standing alone becomes a space too.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the line break that follows stands for both
        }
        str.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
    }
    // A text that ends in a line break would otherwise leave a space at the end of the output
    // line.
    while (!str.empty() && str.back() == ' ') {
        str.pop_back();
    }
    return str;
}

// The file and why it is no firmware, beside the code the window shows.
std::string InvalidFileLine(const std::string& strPath, const FirmwareCheckResult& check) {
    // A file that could not be opened has no content to complain about, so the system's reason
    // takes the place of the check's message. With nErrno 0 the line ends after the path.
    if (check.nResult == CHECK_CANNOT_OPEN) {
        std::string str = "Can't open the file: " + PrintableText(strPath);
        if (check.nErrno != 0) {
            str += std::string(" (") + std::strerror(check.nErrno) + ")";
        }
        return str;
    }
    return PrintableText(strPath) + ": " + OneLine(check.strMessage) + " (" +
           CheckResultReason(check.nResult) + ")";
}

bool IsPermissionError(int nErrno) {
    // No right to the file, operation not permitted, and a read-only filesystem: the errors that
    // can lead to EXIT_NOT_PERMITTED.
    return nErrno == EACCES || nErrno == EPERM || nErrno == EROFS;
}

// Lives for one copy run and keeps a reference to the context, which must outlive it. Its flags
// only ever go from false to true, so the exit status does not depend on the order of the drives.
class ConsoleCopyObserver : public CopyObserver {
public:
    ConsoleCopyObserver(CommandLineContext& context, std::string strCrc)
        : m_context(context), m_strCrc(std::move(strCrc)) {}

    // The bytes were checked once, before anyone was asked; every drive gets those.
    void OnFileChecked(const GamepadDrive&, const FirmwareCheckResult&) override {}
    // Goes to err, so that out holds nothing but the tab-separated result lines.
    void OnCopyStarting(const GamepadDrive& drive) override {
        m_context.err << kNoticePleaseWait << " (" << PrintableText(drive.strRoot) << ")\n";
    }
    void OnCopyResult(const DriveCopyResult& result) override {
        // Whole, though perhaps too fast for the gamepad or handed back otherwise.
        if (result.outcome.failure == CopyFailure::None ||
            result.outcome.failure == CopyFailure::ReadBack) {
            m_wholeCopies.push_back(result.drive.strRoot);
        }
        // Both tests count. A copy that wrote every byte in 2 seconds has CopyFailure::None but
        // not the success text, so it fails here although its drive was just noted as holding a
        // whole copy.
        if (result.outcome.failure != CopyFailure::None || result.strResult != kResultSuccess) {
            m_bCopyFailed = true;
            // An nErrno of 0 is no permission error either, so a copy that was merely too fast
            // leads to EXIT_COPY_FAILED.
            if (!IsPermissionError(result.outcome.nErrno)) {
                m_bOtherFailure = true;
            }
        }
        if (result.outcome.nErrno != 0) {
            m_context.err << PrintableText(result.drive.strRoot) << ": "
                          << std::strerror(result.outcome.nErrno) << '\n';
        }
        // Takes strResult, this drive's own result; strShown may still carry the failure of an
        // earlier drive. OneLine keeps a result with added notes on a single line.
        m_context.out << PrintableText(result.drive.strRoot) << '\t'
                      << PrintableText(result.drive.strLabel) << '\t' << m_strCrc << '\t'
                      << OneLine(result.strResult) << '\n';
    }
    void OnNoGamepadDrive() override { m_context.err << OneLine(kMsgNoGamepadDrive) << '\n'; }

    // After a stop: where the image now is whole; everywhere else nothing of it stays.
    void TellStopped() const {
        // Names the drives from m_wholeCopies, so one that took the image too fast or failed the
        // read-back is listed too.
        m_context.err << "Stopped: ";
        if (m_wholeCopies.empty()) {
            m_context.err << "no drive holds a whole copy.\n";
            return;
        }
        m_context.err << "a whole copy is on ";
        for (size_t i = 0; i < m_wholeCopies.size(); ++i) {
            m_context.err << (i == 0 ? "" : ", ") << PrintableText(m_wholeCopies[i]);
        }
        m_context.err << "; no other drive holds any part of it.\n";
    }

    int ExitStatus() const {
        // One success and one EACCES give EXIT_NOT_PERMITTED; a further drive failing with EIO
        // turns that into EXIT_COPY_FAILED.
        if (!m_bCopyFailed) {
            return EXIT_DONE;
        }
        return m_bOtherFailure ? EXIT_COPY_FAILED : EXIT_NOT_PERMITTED;
    }

private:
    CommandLineContext& m_context;
    std::string m_strCrc;
    bool m_bCopyFailed = false;
    // Set once a drive fails for a reason other than permission; it then rules out
    // EXIT_NOT_PERMITTED for the whole run.
    bool m_bOtherFailure = false;
    // Mount points in the order the copies ended, kept unescaped; TellStopped makes them
    // printable.
    std::vector<std::string> m_wholeCopies;
};

// The code line comes first for valid and invalid files alike, so a script can read it before
// knowing which lines follow. An invalid file gets its short reason on out and the full sentence
// with the path on err.
int Check(const std::string& strPath, CommandLineContext& context) {
    const FirmwareCheckResult result = CheckFirmwareFile(strPath);
    context.out << "code: " << result.nResult << '\n';
    if (result.nResult != CHECK_OK) {
        context.out << "reason: " << CheckResultReason(result.nResult) << '\n';
        context.err << InvalidFileLine(strPath, result) << '\n';
        return EXIT_FILE_INVALID;
    }
    context.out << "version: " << result.strVersion << "\ncrc32: " << result.strCheckSum << '\n';
    return EXIT_DONE;
}

// With no drive, out stays empty and the message goes to err, so a script that counts lines gets
// zero.
int List(CommandLineContext& context) {
    const std::vector<GamepadDrive> drives = context.drives.list();
    for (const GamepadDrive& drive : drives) {
        context.out << PrintableText(drive.strRoot) << '\t' << PrintableText(drive.strLabel) << '\t'
                    << PrintableText(GamepadVersionText(drive.strLabel)) << '\n';
    }
    if (drives.empty()) {
        context.err << OneLine(kMsgNoGamepadDrive) << '\n';
        return EXIT_NO_DRIVE;
    }
    return EXIT_DONE;
}

bool Confirmed(CommandLineContext& context, const std::string& strPath,
               const FirmwareCheckResult& check, size_t nDrives) {
    // The question goes to err, away from the result lines, and is flushed so that it is visible
    // before the wait for an answer.
    context.err << "Copy " << PrintableText(strPath) << " (" << check.strVersion << ", CRC-32 "
                << check.strCheckSum << ") onto " << nDrives << " gamepad drive"
                << (nDrives == 1 ? "" : "s") << "? [y/N] " << std::flush;
    std::string strAnswer;
    // End of input, as with a closed stdin, counts as no. The line break ends the question's line,
    // which no typed Enter has done.
    if (!std::getline(context.in, strAnswer)) {
        context.err << '\n';
        return false;
    }
    // Only these exact answers agree; an empty line, "Yes" or "y " with a space declines.
    return strAnswer == "y" || strAnswer == "Y" || strAnswer == "yes";
}

// The order decides the status: an invalid file gives EXIT_FILE_INVALID even when no drive is
// plugged in, and nobody is asked before there are both a valid file and a drive.
int Copy(const std::string& strPath, bool bYes, bool bVerify, CommandLineContext& context) {
    // Read once: what the question shows is what every drive gets, even if the file is
    // replaced while the question waits.
    const FirmwareFile file = LoadFirmwareFile(strPath);
    if (file.check.nResult != CHECK_OK) {
        context.err << InvalidFileLine(strPath, file.check) << '\n';
        return EXIT_FILE_INVALID;
    }
    // This one list gives the number in the question and the targets of the copy, so a drive
    // plugged in while the question waits gets nothing.
    const std::vector<GamepadDrive> drives = context.drives.list();
    if (drives.empty()) {
        context.err << OneLine(kMsgNoGamepadDrive) << '\n';
        return EXIT_NO_DRIVE;
    }
    if (!bYes && !Confirmed(context, strPath, file.check, drives.size())) {
        context.err << "Nothing copied.\n";
        return EXIT_NOT_CONFIRMED;
    }
    ConsoleCopyObserver observer(context, file.check.strCheckSum);
    const DriveWriter writer = context.drives.writer(bVerify);
    int nStopSignal = 0;
    {
        // The stop signals are caught in this block only. During the question above, Ctrl-C still
        // has its former handling, and it gets that back at the closing brace; the stop is
        // therefore read before then.
        const CCopyStopSignals stopSignals;
        // The returned status adds nothing here: the empty list it would report was dealt with
        // above, and the outcomes reach the observer.
        CopyFirmwareToDrives(file, strPath, drives, observer, context.clock, writer);
        nStopSignal = CopyStopSignal();
    }
    // A stop outranks the results: even if the last copy still ended whole, SIGINT (2) gives 128 +
    // 2 = 130.
    if (nStopSignal != 0) {
        observer.TellStopped();
        return EXIT_STOPPED + nStopSignal;
    }
    return observer.ExitStatus();
}

int Usage(CommandLineContext& context, const std::string& strWhy) {
    context.err << options::UsageError(context.bWindowless ? "tarnwick-console" : "Tarnwick",
                                       strWhy)
                << '\n';
    return EXIT_USAGE;
}

} // namespace

namespace {

// The help fits an 80-column terminal: a line longer than 79 breaks at its last space before
// that, the rest indented under the text.
std::string WrappedLine(std::string strLine, size_t nIndent) {
    constexpr size_t kWidth = 79;
    std::string str;
    while (strLine.size() > kWidth) {
        // Searching from index 79 accepts a space right after the 79th character, which leaves a
        // line of exactly 79.
        const size_t nBreak = strLine.rfind(' ', kWidth);
        // A word too long for the width stays whole. Without this test, the space found would be
        // in the indent itself, the rest would come out the same as before, and the loop would
        // never end.
        if (nBreak == std::string::npos || nBreak <= nIndent) {
            break;
        }
        str += strLine.substr(0, nBreak) + "\n";
        // The space at the break is dropped, and the indent of the next line stands in for it.
        strLine = std::string(nIndent, ' ') + strLine.substr(nBreak + 1);
    }
    return str + strLine + "\n";
}

std::string HelpWith(const char* pszStart, const char* pszStopStatuses) {
    std::string str = std::string(pszStart) + kHelpOptions;
    // Counts downwards and takes each number between the two ends as a code. A new code below
    // CHECK_MARKER_B_MISMATCH would be missing from the help until this end is moved.
    for (int32_t nCode = CHECK_OK; nCode >= CHECK_MARKER_B_MISMATCH; --nCode) {
        // "   0  " and "  -1  " are both 6 characters wide, so the reasons line up and wrapped
        // lines start under them. A code of two digits would need a wider indent.
        str += WrappedLine(std::string(nCode == 0 ? "   " : "  ") + std::to_string(nCode) + "  " +
                               CheckResultReason(nCode),
                           6);
    }
    return str + kHelpEnd + pszStopStatuses;
}

} // namespace

// The text is built at the first call and kept in a static, so the returned pointer stays valid
// for later callers.
const char* CommandLineHelp() {
    static const std::string strHelp = HelpWith(kHelpStart, kStopStatuses);
    return strHelp.c_str();
}

const char* WindowlessCommandLineHelp() {
    static const std::string strHelp = HelpWith(kWindowlessHelpStart, kWindowlessStopStatuses);
    return strHelp.c_str();
}

namespace {

std::optional<int> RunMode(const std::vector<std::string>& args, CommandLineContext& context) {
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // ReadTarnwickArgs takes.
    const TarnwickArgs read =
        ReadTarnwickArgs(args, [](const std::string& arg) { return ToolkitArgumentCount(arg); });
    switch (read.mode) {
    case TarnwickArgs::Mode::Mistake:
        return Usage(context, read.strMistake);
    case TarnwickArgs::Mode::Window:
        // May be empty, when no FILE was given; the nullopt is what tells the caller that the
        // window is wanted.
        context.strWindowFile = read.strFile;
        return std::nullopt;
    case TarnwickArgs::Mode::Help:
        context.out << (context.bWindowless ? WindowlessCommandLineHelp() : CommandLineHelp());
        return EXIT_DONE;
    case TarnwickArgs::Mode::Version:
        context.out << "Tarnwick " << TARNWICK_VERSION << '\n';
        return EXIT_DONE;
    case TarnwickArgs::Mode::Check:
        return Check(read.strFile, context);
    case TarnwickArgs::Mode::Copy:
        return Copy(read.strFile, read.bYes, read.bVerify, context);
    case TarnwickArgs::Mode::List:
        break;
    }
    return List(context);
}

} // namespace

std::optional<int> RunCommandLine(const std::vector<std::string>& args,
                                  CommandLineContext& context) {
    // Without this, a context used for a second run could keep the FILE of the first.
    context.strWindowFile.clear();
    const std::optional<int> nExit = RunMode(args, context);
    // The window's case has printed nothing, so there is no output to test.
    if (!nExit) {
        return nExit;
    }
    // A script must not take a result it never got for the whole answer.
    errno = 0;
    // Buffered text may meet a full device only at this flush. The stream also remembers an
    // earlier failed write, so the test below covers the whole run.
    context.out.flush();
    if (!context.out) {
        // Saved at once, as writing to err may change errno. It is 0 when the write failed before
        // the reset above, and the message then gives no reason.
        const int nErrno = errno;
        context.err << "Tarnwick: cannot write the output";
        if (nErrno != 0) {
            context.err << ": " << std::strerror(nErrno);
        }
        context.err << '\n';
        // Replaces the run's own status, even that of a copy that succeeded on every drive.
        return EXIT_OUTPUT_FAILED;
    }
    return nExit;
}

std::optional<std::string> WindowUnavailable(const std::vector<std::string>& args,
                                             const EnvironmentLookup& getEnv) {
    // A variable that is set but empty names no display, so it counts as unset.
    auto isSet = [&getEnv](const char* pszName) {
        const char* pszValue = getEnv(pszName);
        return pszValue != nullptr && *pszValue != '\0';
    };
    std::string strPlatforms;
    if (const char* pszPlatform = getEnv("QT_QPA_PLATFORM")) {
        strPlatforms = pszPlatform;
    }
    // The arguments come after the environment and so override it; of several -platform options,
    // the last one wins.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = ToolkitSpelling(args[i]);
        // Without a following argument there is no value to take, and the earlier choice stands.
        // The ++i steps over the value, so it is not read as an option itself.
        if (arg == "-platform" && i + 1 < args.size()) {
            strPlatforms = args[++i];
        } else if (arg.starts_with("-platform=")) {
            // 10 is the length of "-platform=". An empty value leads to the default list below.
            strPlatforms = arg.substr(10);
        }
    }
    // A list of platforms is tried in order; the default is the desktop's own.
    if (strPlatforms.empty()) {
        strPlatforms = "xcb;wayland";
    }
    size_t nStart = 0;
    // For "xcb;wayland" the parts start at 0 and 4; then nStart is 12, past the size of 11, and
    // the loop ends. An empty part, as after a final ';', is passed over.
    while (nStart <= strPlatforms.size()) {
        size_t nEnd = strPlatforms.find(';', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strPlatforms.size();
        }
        std::string_view platform = std::string_view(strPlatforms).substr(nStart, nEnd - nStart);
        platform = platform.substr(0, platform.find(':')); // options such as xcb:foo
        const bool bX11 = platform == "xcb";
        const bool bWayland = platform.starts_with("wayland");
        // One usable platform in the list is enough. A name that is neither X11 nor Wayland, such
        // as "offscreen", is accepted without a display, while "wayland-egl" needs WAYLAND_DISPLAY
        // like plain "wayland".
        if ((bX11 && isSet("DISPLAY")) || (bWayland && isSet("WAYLAND_DISPLAY")) ||
            (!platform.empty() && !bX11 && !bWayland)) {
            return std::nullopt;
        }
        nStart = nEnd + 1;
    }
    return std::string("Tarnwick: no display to open the window on (neither DISPLAY nor "
                       "WAYLAND_DISPLAY is set).\n"
                       "Without a window, use 'Tarnwick --check FILE', 'Tarnwick --copy FILE' or "
                       "'Tarnwick --list'; see 'Tarnwick --help'.\n");
}

} // namespace tarnwick
