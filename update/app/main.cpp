// update: the receiver's firmware update in a window.
//
//   update [--demo] [--trace] [--record FILE]
//
// --demo runs the window on the built-in virtual receiver (no hardware
// needed) and writes a demo image to choose. --record FILE writes every
// report exchanged with the receiver to FILE, for a bug report.
#include <cstdio>
#include <cstring>
#include <string>

#include "UpdateApp.h"

namespace {

// Named as it was run: velmor-update once installed, update in a build tree.
std::string ProgramName(const char* argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "";
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.empty() ? "update" : name;
}

std::string Usage(const std::string& name) {
    return "Usage: " + name +
           " [--demo] [--trace] [--record FILE]\n"
           "Update the firmware of the Velmor USB receiver held in its update mode.\n"
           "\n"
           "The window shows whether the receiver is plugged in and its firmware version;\n"
           "Update asks for a firmware image (*.dat), confirms its version and writes it.\n"
           "\n"
           "Options:\n"
           "  --demo           use the built-in virtual receiver and offer a demo image\n"
           "  --trace          print the developer trace lines on standard error\n"
           "  --record FILE    write every report exchanged with the receiver to FILE\n"
           "                   (for a bug report)\n"
           "  --help           show this help and exit\n"
           "  --version        show the program's version and exit\n"
           "\n"
           "Examples:\n"
           "  $ " +
           name + " --demo\n";
}

bool IsArg(const char* arg, const char* name) {
    return std::strcmp(arg, name) == 0;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (IsArg(argv[i], "--record")) {
            ++i; // its file name is not an option
        } else if (IsArg(argv[i], "--help") || IsArg(argv[i], "-h")) {
            std::fputs(Usage(ProgramName(argv[0])).c_str(), stdout);
            return 0;
        } else if (IsArg(argv[i], "--version")) {
            std::printf("%s %s\n", ProgramName(argv[0]).c_str(), VELMOR_VERSION);
            return 0;
        }
    }
    CUpdateApp theApp(argc, argv); // takes Qt's own options out of argv
    CUpdateApp::Options options;
    for (int i = 1; i < argc; ++i) {
        if (IsArg(argv[i], "--demo")) {
            options.demo = true;
        } else if (IsArg(argv[i], "--trace")) {
            options.trace = true;
        } else if (IsArg(argv[i], "--record") && i + 1 < argc && *argv[i + 1]) {
            options.recordPath = argv[++i];
        } else {
            std::fputs(Usage(ProgramName(argv[0])).c_str(), stderr);
            return 2;
        }
    }
    theApp.InitInstance(options);
    return theApp.m_nStopStatus;
}
