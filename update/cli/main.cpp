// update-cli: the receiver's firmware update from a terminal or a script.
// See CliHelpText() (update-cli --help) for the commands and exit codes.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliApp.h"
#include "cli/CliArgs.h"
#include "cli/CliSystem.h"
#include "common/Trace.h"
#include "common/UsageError.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    if (!args.empty())
        SetProgramName(args[0]);
    const CliParse parse =
        ParseCliArgs(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()));
    if (!parse.ok) {
        std::fprintf(stderr, "%s\n", options::UsageError(ProgramName(), parse.error).c_str());
        return EXIT_CLI_USAGE;
    }
    if (!parse.args.trace)
        trace::SetSink([](const std::string&) {});
    return RunCli(parse.args, CliIo{});
}
