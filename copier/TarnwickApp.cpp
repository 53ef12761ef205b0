#include "TarnwickApp.h"

#include "TarnwickCli.h"
#include "TarnwickDlg.h"

#include <iostream>
#include <string>
#include <vector>

CTarnwickApp::CTarnwickApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarnwick"));
    setDesktopFileName(QStringLiteral("Tarnwick"));
}

bool CTarnwickApp::InitInstance() {
    CTarnwickDlg dlg;
    dlg.exec();
    return false;
}

int main(int argc, char** argv) {
    // The scriptable mode runs before any window system is touched, so it works without a
    // display.
    tarnwick::CommandLineContext context(std::cin, std::cout, std::cerr);
    if (const auto nExit =
            tarnwick::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), context)) {
        return *nExit;
    }
    CTarnwickApp app(argc, argv);
    app.InitInstance();
    return 0;
}
