#include "qt/TarnwickApp.h"

#include "cli/TarnwickCli.h"
#include "qt/TarnwickDlg.h"

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

CTarnwickApp::CTarnwickApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarnwick"));
    setDesktopFileName(QStringLiteral("Tarnwick"));
}

bool CTarnwickApp::InitInstance(const std::string& strFile) {
    CTarnwickDlg dlg;
    if (!strFile.empty()) {
        // Once the window is up, so that a message about the file has its window to sit on. The
        // name stays as the system spells it: it need not be valid text.
        std::error_code ec;
        std::string strPath = std::filesystem::absolute(strFile, ec).string();
        if (ec) {
            strPath = strFile;
        }
        QTimer::singleShot(0, &dlg, [&dlg, strPath] { dlg.OpenFirmwareFile(strPath); });
    }
    dlg.exec();
    return false;
}

int main(int argc, char** argv) {
    // The scriptable mode runs before any window system is touched, so it works without a
    // display.
    tarnwick::CommandLineContext context(std::cin, std::cout, std::cerr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto nExit = tarnwick::RunCommandLine(args, context)) {
        return *nExit;
    }
    // The toolkit would abort without a display; a script that forgot its option learns why.
    if (const auto strWhy = tarnwick::WindowUnavailable(args, [](const char* pszName) {
            return static_cast<const char*>(std::getenv(pszName));
        })) {
        std::cerr << *strWhy;
        return tarnwick::EXIT_USAGE;
    }
    CTarnwickApp app(argc, argv);
    app.InitInstance(context.strWindowFile);
    return 0;
}
