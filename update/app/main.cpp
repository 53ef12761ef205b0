// update: the receiver's firmware update in a window.
//
//   update [--demo] [--trace]
//
// --demo runs the window on the built-in virtual receiver (no hardware
// needed) and writes a demo image to choose.
#include <cstdio>
#include <cstring>

#include "UpdateApp.h"

namespace {

const char* const kUsage = "usage: update [--demo] [--trace]\n"
                           "  --demo   use the built-in virtual receiver and a demo image\n"
                           "  --trace  print the developer trace lines on standard error\n";

} // namespace

int main(int argc, char** argv) {
    CUpdateApp theApp(argc, argv); // takes Qt's own options out of argv
    CUpdateApp::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            options.demo = true;
        } else if (std::strcmp(argv[i], "--trace") == 0) {
            options.trace = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    theApp.InitInstance(options);
    return theApp.m_nStopStatus;
}
