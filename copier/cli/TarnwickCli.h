#pragma once

#include "core/CopyToDrives.h"
#include "core/GamepadDrives.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

// Exit status of the scriptable mode.
enum : int {
    EXIT_DONE = 0,          // valid file, every copy succeeded, a drive listed, help or version
    EXIT_COPY_FAILED = 1,   // at least one drive did not take the image
    EXIT_NOT_CONFIRMED = 1, // the copy was not confirmed: nothing copied, as for a failed copy
    EXIT_USAGE = 2,         // a mistake on the command line
    EXIT_FILE_INVALID = 2,  // the firmware file failed its check or could not be read
    EXIT_NO_DRIVE = 3,      // no gamepad drive
    // Every drive that failed refused to be written (no permission, or write-protected), even
    // if other drives took the copy.
    EXIT_NOT_PERMITTED = 4,
    EXIT_OUTPUT_FAILED = 5, // what was to be printed could not be written
    // Plus the signal's number: 130 SIGINT (Ctrl-C), 143 SIGTERM, 129 SIGHUP. A copy stopped
    // this way leaves nothing cut behind.
    EXIT_STOPPED = 128,
};

// Where the scriptable mode reads and writes, and what it works on. Tests replace the drives (the
// scan and the writer) and the clock.
struct CommandLineContext {
    CommandLineContext(std::istream& inStream, std::ostream& outStream, std::ostream& errStream,
                       DriveAccess driveAccess = SystemDriveAccess())
        : in(inStream), out(outStream), err(errStream), drives(std::move(driveAccess)) {}

    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // The scan, and the writer for a copy, verifying or not.
    DriveAccess drives;
    SecondsClock clock = MonotonicSeconds;
    // Set when RunCommandLine leaves the arguments to the window: the bare FILE argument (as a
    // file manager's "open with" passes it), empty when there was none.
    std::string strWindowFile;
    // For a program without the window (tarnwick-console): the help speaks of none.
    bool bWindowless = false;
};

// Runs the check, copy or listing that the arguments (program name left out) ask for, with the
// same code as the window, and returns the exit status; a usage error is reported here. nullopt
// when the arguments ask for none of them: the window opens (with strWindowFile, if any). The
// window toolkit's own options (such as -platform NAME) are passed over.
std::optional<int> RunCommandLine(const std::vector<std::string>& args,
                                  CommandLineContext& context);

// Looks up an environment variable; nullptr when it is unset.
using EnvironmentLookup = std::function<const char*(const char* pszName)>;

// Why the window cannot open with these arguments and this environment (no display to open it
// on), with the way out for scripts; nullopt when it can. Told before the toolkit would abort.
std::optional<std::string> WindowUnavailable(const std::vector<std::string>& args,
                                             const EnvironmentLookup& getEnv);

// The help text (--help), complete enough to serve as the manual page.
const char* CommandLineHelp();
// The same for tarnwick-console, which has no window.
const char* WindowlessCommandLineHelp();

} // namespace tarnwick
