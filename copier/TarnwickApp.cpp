#include "TarnwickApp.h"

#include "TarnwickDlg.h"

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
    CTarnwickApp app(argc, argv);
    app.InitInstance();
    return 0;
}
