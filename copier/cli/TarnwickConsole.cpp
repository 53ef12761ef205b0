// tarnwick-console: Tarnwick's scriptable mode (--check, --copy, --list) for
// systems without its window. The same code as Tarnwick's own command line;
// only the way the arguments arrive differs.
#include "cli/TarnwickCli.h"
#include "core/FileNames.h"

#include <iostream>

int main(int argc, char** argv) {
    // Names and labels are printed as UTF-8.
    tarnwick::PrintAsUtf8();
    tarnwick::CommandLineContext context(std::cin, std::cout, std::cerr);
    context.bWindowless = true;
    if (const auto nExit =
            tarnwick::RunCommandLine(tarnwick::ProgramArguments(argc, argv), context)) {
        std::cout.flush();
        return *nExit;
    }
    // There is no window to open here, not even for a FILE alone.
    if (!context.strWindowFile.empty()) {
        std::cerr << "tarnwick-console: a FILE needs --check or --copy\n";
    }
    std::cerr << tarnwick::WindowlessCommandLineHelp();
    return tarnwick::EXIT_USAGE;
}
