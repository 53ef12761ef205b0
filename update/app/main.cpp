// update: the receiver's firmware update in a window.
//
//   update [--demo] [--trace] [--record FILE]
//
// --demo runs the window on the built-in virtual receiver (no hardware
// needed) and writes a demo image to choose. --record FILE writes every
// report exchanged with the receiver to FILE, for a bug report.
#include <cstdio>
#include <cstring>

#include "UpdateApp.h"

namespace {

const char* const kUsage = "usage: update [--demo] [--trace] [--record FILE]\n"
                           "  --demo   use the built-in virtual receiver and a demo image\n"
                           "  --trace  print the developer trace lines on standard error\n"
                           "  --record FILE  write every report exchanged with the receiver to "
                           "FILE\n";

} // namespace

int main(int argc, char** argv) {
    CUpdateApp theApp(argc, argv); // takes Qt's own options out of argv
    CUpdateApp::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            options.demo = true;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            options.trace = true;
        } else if (std::strcmp(argv[i], "--record") == 0 && i + 1 < argc && *argv[i + 1]) {
            options.recordPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    theApp.InitInstance(options);
    return 0;
}
