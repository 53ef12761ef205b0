/*
 * Answers --help and --version with plain stdio and otherwise runs the program as one modal
 * dialog. The application object is built before the dialog, since Qt widgets need one, and
 * outlives it. The exit status is 0 on each of these paths.
 */
#include "TarnwickApp.h"

#include "TarnwickDlg.h"

#include <cstdio>
#include <cstring>

CTarnwickApp::CTarnwickApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarnwick"));
    setDesktopFileName(QStringLiteral("Tarnwick"));
}

bool CTarnwickApp::InitInstance() {
    CTarnwickDlg dlg;
    // exec() runs an event loop of its own until the dialog closes, so main needs no separate
    // app.exec().
    dlg.exec();
    return false;
}

namespace {

const char* const kUsage =
    "Usage: Tarnwick [--help] [--version]\n"
    "Check a gamepad firmware image (*.dat) and copy it onto every gamepad that shows\n"
    "up as a removable disk labelled like V1_05.\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the program's version and exit\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tarnwick %s\n", VELMOR_VERSION);
            return 0;
        }
    }
    CTarnwickApp app(argc, argv);
    app.InitInstance();
    return 0;
}
