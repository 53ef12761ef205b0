// update: the receiver's firmware update in a window.
//
//   update [--demo] [--trace] [--record FILE] [--language en|ja|zh] [IMAGE]
//
// IMAGE is chosen as the file dialog would choose it: Update writes it after
// the usual check and confirmation.
// --demo runs the window on the built-in virtual receiver (no hardware
// needed) and writes a demo image to choose. --record FILE writes every
// report exchanged with the receiver to FILE, for a bug report. --language
// shows the window in English, Japanese or Chinese whatever the user's
// interface language is.
#include <QLocale>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/UpdateApp.h"
#include "common/WindowArgs.h"
#include "res/Language.h"

namespace {

// Named as it was run: velmor-update once installed, update in a build tree.
std::string ProgramName(const char* argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "";
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.empty() ? "update" : name;
}

// Qt's own options, which QApplication takes out of argv: how many
// arguments each spans.
int QtOption(const std::string& arg) {
    for (const char* withValue :
         {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
          "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-style", "-stylesheet",
          "-session", "-name", "-title"})
        if (arg == withValue)
            return 2;
    for (const char* flag : {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"})
        if (arg == flag)
            return 1;
    return 0;
}

// Qt ends the program with a core dump when it finds no display: say so
// before, plainly.
bool HasDisplay(const std::vector<std::string>& args) {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return true;
    }
    for (const std::string& arg : args)
        if (arg == "-platform")
            return true;
    return false;
}

// The set of the user's interface languages, in their order of preference.
uint16_t UserLanguageId() {
    std::vector<std::string> tags;
    for (const QString& tag : QLocale::system().uiLanguages())
        tags.push_back(tag.toStdString());
    return LanguageIdForUiLanguages(tags);
}

} // namespace

int main(int argc, char** argv) {
    // Read before the application object exists, so that they need no display.
    const std::string name = ProgramName(argv[0]);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const WindowArgs read = ReadWindowArgs(args, name, &QtOption);
    switch (read.action) {
    case WindowArgs::Action::Help:
        std::fputs(WindowHelp(name).c_str(), stdout);
        return 0;
    case WindowArgs::Action::Version:
        std::printf("%s %s\n", name.c_str(), VELMOR_VERSION);
        return 0;
    case WindowArgs::Action::Mistake:
        std::fprintf(stderr, "%s\n", read.mistake.c_str());
        return 2;
    case WindowArgs::Action::Run:
        break;
    }
    if (!HasDisplay(args)) {
        std::fprintf(stderr, "%s: no display to show the window on\n", name.c_str());
        return 1;
    }
    SetLanguageId(read.language.empty() ? UserLanguageId() : LanguageIdForTag(read.language));
    CUpdateApp theApp(argc, argv);
    CUpdateApp::Options options;
    options.demo = read.demo;
    options.trace = read.trace;
    options.recordPath = read.recordPath;
    // Named from where the program was started, whatever folder it works in.
    if (!read.imagePath.empty())
        options.imagePath = std::filesystem::absolute(read.imagePath).string();
    if (!theApp.InitInstance(options) && !theApp.m_bWindowRan)
        return 1;
    return theApp.m_nStopStatus;
}
