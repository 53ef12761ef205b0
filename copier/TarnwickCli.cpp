/*
 * Runs a check, a copy or a listing from the command line, without a window. RunCommandLine sorts
 * the arguments into one mode, an optional file and the --yes flag, then hands over to Check, Copy
 * or List, whose return value becomes the exit status. Results go to context.out in a form scripts
 * can split, while prompts, notices and system errors go to context.err. During a copy,
 * ConsoleCopyObserver prints the progress and remembers what went wrong, and Copy reads its flags
 * afterwards to choose the status.
 */
#include "TarnwickCli.h"

#include "TarnwickTexts.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <string_view>

#ifndef TARNWICK_VERSION
#define TARNWICK_VERSION "0"
#endif

namespace tarnwick {

namespace {

// The exit statuses listed here repeat the EXIT_ values of the header by hand, so a change to one
// has to be made in both.
const char* const kHelp =
    "Usage: Tarnwick [--check FILE | --copy FILE [--yes] | --list | --help | --version]\n"
    "Copy a checked gamepad firmware image (*.dat) onto a gamepad in upgrade mode, which shows\n"
    "up as a removable USB drive whose volume label reads like V1_05.\n"
    "\n"
    "Without options, Tarnwick opens its window. The options run the same check and copy\n"
    "without a window, for scripts; they need no display.\n"
    "\n"
    "  --check FILE   check FILE and print its result code, the version it declares and\n"
    "                 its CRC-32, one \"name: value\" line each\n"
    "  --copy FILE    check FILE and copy it onto every gamepad drive; print one line per\n"
    "                 drive: mount point, volume label and result, separated by tabs\n"
    "  --yes          with --copy: copy without asking first\n"
    "  --list         print the gamepad drives: mount point, volume label and the version\n"
    "                 the label shows, separated by tabs\n"
    "  -h, --help     display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "A copy counts as successful only when every byte is on the drive, reads back the same,\n"
    "and the drive took at least 3 seconds to take it (a gamepad that refuses an image ends\n"
    "the copy sooner). A failed copy removes the incomplete file from the drive.\n"
    "\n"
    "Check result codes:\n"
    "   0  the file is valid\n"
    "  -1  the file cannot be opened\n"
    "  -2  the length is outside 19984..131071, or the file ends inside its info block\n"
    "  -3  marker A (offset 10) is neither '0' nor ','\n"
    "  -4  marker B (offset 12) is neither 'N' nor 'R'\n"
    "  -5  the info block does not start with the file's tag\n"
    "  -6  the info block's copy of marker A differs\n"
    "  -7  the info block's copy of marker B differs\n"
    "\n"
    "Exit status:\n"
    "   0  the file is valid (--check), every copy succeeded (--copy), a gamepad drive\n"
    "      was found (--list)\n"
    "   1  a copy failed\n"
    "   2  the firmware file is invalid or cannot be read\n"
    "   3  no gamepad drive was found\n"
    "   4  the copy was not confirmed\n"
    "  64  wrong usage\n";

// A result text spans two lines on screen; a script reads it on one.
std::string OneLine(std::string_view text) {
    // "failed!\r\nPlease" becomes "failed! Please": the \r is skipped and the \n turns into one
    // space. A \r without a \n after it becomes a space too.
    std::string str;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the line break that follows stands for both
        }
        str.push_back(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
    }
    // Message texts such as kMsgNoGamepadDrive end in a line break, which is a space by now.
    // Dropping it leaves the caller's own '\n' as the single line end.
    while (!str.empty() && str.back() == ' ') {
        str.pop_back();
    }
    return str;
}

// Turns the callbacks of a running copy into output lines and two flags. The flags are only ever
// set, never cleared, so one bad drive among several still decides the exit status. It keeps a
// reference to the context, which must outlive it.
class ConsoleCopyObserver : public CopyObserver {
public:
    explicit ConsoleCopyObserver(CommandLineContext& context) : m_context(context) {}

    // A file that turns invalid between drives still gets its line for the drive it skips.
    void OnFileChecked(const GamepadDrive& drive, const FirmwareCheckResult& result) override {
        if (result.nResult != CHECK_OK) {
            m_bFileInvalid = true;
            m_context.out << drive.strRoot << '\t' << drive.strLabel << '\t'
                          << OneLine(result.strMessage) << '\n';
        }
    }
    void OnCopyStarting(const GamepadDrive& drive) override {
        m_context.err << kNoticePleaseWait << " (" << drive.strRoot << ")\n";
    }
    void OnCopyResult(const DriveCopyResult& result) override {
        // Both tests are needed: a copy can report no failure and still carry a result text other
        // than success, such as when the drive took the image too quickly.
        if (result.outcome.failure != CopyFailure::None || result.strResult != kResultSuccess) {
            m_bCopyFailed = true;
        }
        // The system's reason goes to err, so that out keeps its one line of three tab-separated
        // fields for this result.
        if (result.outcome.nErrno != 0) {
            m_context.err << result.drive.strRoot << ": " << std::strerror(result.outcome.nErrno)
                          << '\n';
        }
        m_context.out << result.drive.strRoot << '\t' << result.drive.strLabel << '\t'
                      << OneLine(result.strResult) << '\n';
    }
    void OnNoGamepadDrive() override { m_context.err << OneLine(kMsgNoGamepadDrive) << '\n'; }

    bool m_bFileInvalid = false;
    bool m_bCopyFailed = false;

private:
    CommandLineContext& m_context;
};

int Check(const std::string& strPath, CommandLineContext& context) {
    const FirmwareCheckResult result = CheckFirmwareFile(strPath);
    // The three lines are printed for an invalid file as well, so a script can read the code
    // without looking at the exit status.
    context.out << "code: " << result.nResult << "\nversion: " << result.strVersion
                << "\ncrc32: " << result.strCheckSum << '\n';
    if (result.nResult != CHECK_OK) {
        context.err << OneLine(result.strMessage) << '\n';
        return EXIT_FILE_INVALID;
    }
    return EXIT_DONE;
}

int List(CommandLineContext& context) {
    const std::vector<GamepadDrive> drives = ListGamepadDrives(context.paths);
    for (const GamepadDrive& drive : drives) {
        context.out << drive.strRoot << '\t' << drive.strLabel << '\t'
                    << GamepadVersionText(drive.strLabel) << '\n';
    }
    if (drives.empty()) {
        context.err << OneLine(kMsgNoGamepadDrive) << '\n';
        return EXIT_NO_DRIVE;
    }
    return EXIT_DONE;
}

bool Confirmed(CommandLineContext& context, const std::string& strPath,
               const FirmwareCheckResult& check, size_t nDrives) {
    // The question goes to err, which keeps it out of redirected results, and is flushed because
    // no line end follows it before the wait for input.
    context.err << "Copy " << strPath << " (" << check.strVersion << ", CRC-32 "
                << check.strCheckSum << ") onto " << nDrives << " gamepad drive"
                << (nDrives == 1 ? "" : "s") << "? [y/N] " << std::flush;
    std::string strAnswer;
    // End of input counts as a refusal, so a script that forgets --yes with an empty stdin copies
    // nothing. The line break ends the unanswered prompt.
    if (!std::getline(context.in, strAnswer)) {
        context.err << '\n';
        return false;
    }
    // The match is exact: "Y" is accepted, but "YES", "y " and an empty line are not.
    return strAnswer == "y" || strAnswer == "Y" || strAnswer == "yes";
}

int Copy(const std::string& strPath, bool bYes, CommandLineContext& context) {
    // The file is checked before the drives are listed, so a bad file gives status 2 even when no
    // gamepad is connected, and the user is asked only when a copy could really start.
    const FirmwareCheckResult check = CheckFirmwareFile(strPath);
    if (check.nResult != CHECK_OK) {
        context.err << OneLine(check.strMessage) << '\n';
        return EXIT_FILE_INVALID;
    }
    const std::vector<GamepadDrive> drives = ListGamepadDrives(context.paths);
    if (drives.empty()) {
        context.err << OneLine(kMsgNoGamepadDrive) << '\n';
        return EXIT_NO_DRIVE;
    }
    if (!bYes && !Confirmed(context, strPath, check, drives.size())) {
        context.err << "Nothing copied.\n";
        return EXIT_NOT_CONFIRMED;
    }
    ConsoleCopyObserver observer(context);
    // An empty std::function tests as false, which selects the system writer over the context's
    // paths.
    const DriveWriter writer = context.writer ? context.writer : SystemDriveWriter(context.paths);
    CopyFirmwareToDrives(strPath, drives, observer, context.clock, writer);
    // An invalid file outranks a failed copy: if one drive failed and the file then turned
    // invalid, the status is 2 and not 1.
    if (observer.m_bFileInvalid) {
        return EXIT_FILE_INVALID;
    }
    return observer.m_bCopyFailed ? EXIT_COPY_FAILED : EXIT_DONE;
}

bool IsOurOption(const std::string& str) {
    return str == "--check" || str == "--copy" || str == "--yes" || str == "--list" ||
           str == "--help" || str == "-h" || str == "--version";
}

int Usage(CommandLineContext& context, const std::string& strWhy) {
    context.err << "Tarnwick: " << strWhy << "\nTry 'Tarnwick --help' for more information.\n";
    return EXIT_USAGE;
}

} // namespace

const char* CommandLineHelp() {
    return kHelp;
}

std::optional<int> RunCommandLine(const std::vector<std::string>& args,
                                  CommandLineContext& context) {
    // Other arguments belong to the window's toolkit (such as -platform).
    if (std::none_of(args.begin(), args.end(), IsOurOption)) {
        // No status means the caller should open the window. One known option anywhere in the list
        // is enough to stay here instead.
        return std::nullopt;
    }
    std::string strMode;
    std::string strFile;
    bool bYes = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--yes") {
            bYes = true;
            continue;
        }
        // Once one of our options is present, toolkit arguments are refused as well: "--list
        // -platform" ends in status 64.
        if (!IsOurOption(arg)) {
            return Usage(context, "unknown argument '" + arg + "'");
        }
        // The first mode fills strMode, so a second one is refused even if it repeats the first,
        // as in "--list --list".
        if (!strMode.empty()) {
            return Usage(context, "only one of --check, --copy, --list, --help, --version");
        }
        strMode = arg;
        if (arg == "--check" || arg == "--copy") {
            if (i + 1 >= args.size()) {
                return Usage(context, arg + " needs a FILE");
            }
            // The argument after the mode is taken as the file whatever it looks like, and the
            // increment keeps the loop from reading it again as an option.
            strFile = args[++i];
        }
    }
    if (strMode == "--help" || strMode == "-h") {
        context.out << kHelp;
        return EXIT_DONE;
    }
    if (strMode == "--version") {
        context.out << "Tarnwick " << TARNWICK_VERSION << '\n';
        return EXIT_DONE;
    }
    // This also catches --yes on its own, where strMode is still empty. Help and version have
    // returned before this point, so --yes beside them is ignored.
    if (bYes && strMode != "--copy") {
        return Usage(context, "--yes goes with --copy");
    }
    if (strMode == "--check") {
        return Check(strFile, context);
    }
    if (strMode == "--copy") {
        return Copy(strFile, bYes, context);
    }
    // Only --list can be left. An empty strMode cannot get here: with no option of ours the
    // function returned at the top, and with --yes alone it was refused just above.
    return List(context);
}

} // namespace tarnwick
