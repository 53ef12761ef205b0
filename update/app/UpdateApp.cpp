#include "app/UpdateApp.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/StopSignals.h"
#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "hid/choice/HidPlatformChoice.h"
#include "sim/ImageBuilder.h"

namespace {

// A firmware image for the demo, in a directory the file dialog opens on.
bool WriteDemoImage(const QTemporaryDir& dir) {
    const QString path = dir.filePath("velmor-demo-V1.07.dat");
    if (!sim::ImageBuilder::TwoSections(24 * 1024, 8 * 1024, sim::VersionWord(107))
             .WriteTo(QDir::toNativeSeparators(path).toStdString()))
        return false;
    std::printf("Demo: the virtual receiver (V1.05) is plugged in; choose %s\n", qPrintable(path));
    std::fflush(stdout);
    return QDir::setCurrent(dir.path());
}

} // namespace

CUpdateApp::CUpdateApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop matches the window to its menu entry by this name, whatever
    // the program file is called.
    setDesktopFileName(QStringLiteral("velmor-update"));
}

CUpdateApp::~CUpdateApp() = default;

bool CUpdateApp::InitInstance(const Options& options) {
    if (!options.trace)
        trace::SetSink([](const std::string&) {});

    // A stop signal closes the window as its close button does, so the demo
    // directory goes and no worker outlives the window. Watched from the
    // start: one that comes before the window runs closes it as it opens.
    StopSignalWatcher stop([this] {
        if (m_pMainWnd)
            m_pMainWnd->reject();
    });
    std::unique_ptr<QTemporaryDir> demoDir;
    if (options.demo) {
        demoDir = std::make_unique<QTemporaryDir>();
        if (!demoDir->isValid() || !WriteDemoImage(*demoDir))
            std::fputs("Demo: no demo image could be written.\n", stderr);
    }
    HidPlatformWish wish;
    wish.virtualReceiver = options.demo;
    wish.knobs = DemoReceiverKnobs();
    wish.capture.recordPath = options.recordPath;
    HidPlatformChoice choice = ChooseHidPlatform(wish);
    if (!choice.error.empty()) {
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        return false;
    }
    if (!choice.platform) {
        std::fputs("No receiver platform on this system: run with --demo.\n", stderr);
        return false;
    }
    std::shared_ptr<HidPlatform> platform = std::move(choice.platform);
    SetDefaultHidPlatform(platform);

    {
        CUpdateDlg dlg(platform);
        m_pMainWnd = &dlg;
        if (!options.imagePath.empty())
            dlg.ChooseImage(QString::fromStdString(options.imagePath));
        m_bWindowRan = true;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        m_nStopStatus = stop.ExitStatus();
    }
    SetDefaultHidPlatform(nullptr);
    return false;
}
