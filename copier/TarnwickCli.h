#pragma once

#include "CopyToDrives.h"
#include "GamepadDrives.h"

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
    EXIT_FILE_INVALID = 2,  // the firmware file failed its check or could not be read
    EXIT_NO_DRIVE = 3,      // no gamepad drive
    EXIT_NOT_CONFIRMED = 4, // the copy was not confirmed
    EXIT_USAGE = 64,
};

// Where the scriptable mode reads and writes, and what it works on. Tests replace the paths, the
// clock and the writer.
struct CommandLineContext {
    CommandLineContext(std::istream& inStream, std::ostream& outStream, std::ostream& errStream,
                       DriveScanPaths scanPaths = {})
        : in(inStream), out(outStream), err(errStream), paths(std::move(scanPaths)) {}

    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    DriveScanPaths paths;
    SecondsClock clock = MonotonicSeconds;
    DriveWriter writer; // empty: the system's, over paths
};

// Runs the check, copy or listing that the arguments (program name left out) ask for, with the
// same code as the window, and returns the exit status. nullopt when the arguments ask for none
// of them: the window opens.
std::optional<int> RunCommandLine(const std::vector<std::string>& args,
                                  CommandLineContext& context);

// The help text (--help), complete enough to serve as the manual page.
const char* CommandLineHelp();

} // namespace tarnwick
