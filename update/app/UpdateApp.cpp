#include "UpdateApp.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "ImageBuilder.h"
#include "RecordingHidPlatform.h"
#include "StopSignals.h"
#include "Trace.h"
#include "UpdateDlg.h"
#include "VirtualHidPlatform.h"
#if VELMOR_HAVE_LINUX_HID
#include "LinuxHidPlatform.h"
#elif VELMOR_HAVE_WINDOWS_HID
#include "WinHidPlatform.h"
#endif

namespace {

// The demo receiver answers like a real one over USB: about a millisecond a
// report, so that the progress can be watched.
std::shared_ptr<HidPlatform> MakeDemoPlatform() {
    sim::ReceiverKnobs knobs;
    knobs.reportLatency = std::chrono::microseconds(1000);
    return std::make_shared<sim::VirtualHidPlatform>(knobs);
}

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
    std::shared_ptr<HidPlatform> platform;
    std::unique_ptr<QTemporaryDir> demoDir;
    if (options.demo) {
        platform = MakeDemoPlatform();
        demoDir = std::make_unique<QTemporaryDir>();
        if (!demoDir->isValid() || !WriteDemoImage(*demoDir))
            std::fputs("Demo: no demo image could be written.\n", stderr);
    } else {
#if VELMOR_HAVE_LINUX_HID
        platform = std::make_shared<LinuxHidPlatform>();
#elif VELMOR_HAVE_WINDOWS_HID
        // Device notifications reach the window through Qt's message loop.
        platform = std::make_shared<WinHidPlatform>();
#else
        std::fputs("No receiver platform on this system: run with --demo.\n", stderr);
        return false;
#endif
    }
    if (!options.recordPath.empty()) {
        std::string error;
        platform = capture::WrapForRecording(platform, options.recordPath, &error);
        if (!platform) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    }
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
