// update.exe: the receiver's firmware update in a window.
//
//   update [--demo] [--trace] [--record FILE] [--language en|ja|zh] [IMAGE]
//
// --help and --version answer without a window, on the console update was
// started from (or its redirected output).
#include <filesystem>
#include <string>
#include <vector>

#include "common/PublicFunc.h"
#include "common/Trace.h"
#include "common/WindowArgs.h"
#include "hid/choice/HidPlatformChoice.h"
#include "res/Language.h"
#include "sim/ImageBuilder.h"
#include "win32/Console.h"
#include "win32/UpdateDlg.h"

namespace {

// A console ends its lines with CR LF.
std::string ConsoleLines(const std::string& text) {
    std::string lines;
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

struct Options {
    bool demo = false;
    bool trace = false;
    std::wstring recordPath;
    std::wstring imagePath;
};

// A firmware image for the demo in a folder of its own, which becomes the
// current one so that the file dialog opens on it.
std::filesystem::path WriteDemoImage() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        return {};
    dir /= L"velmor-demo-" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(dir, ec);
    const std::filesystem::path image = dir / L"velmor-demo-V1.07.dat";
    if (ec || !sim::ImageBuilder::TwoSections(24 * 1024, 8 * 1024, sim::VersionWord(107))
                   .WriteTo(image.string()))
        return {};
    std::filesystem::current_path(dir, ec);
    return dir;
}

int Run(const Options& options) {
    if (!options.trace)
        trace::SetSink([](const std::string&) {});
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    std::filesystem::path demoDir;
    if (options.demo) {
        demoDir = WriteDemoImage();
        if (demoDir.empty())
            WriteOut(STD_ERROR_HANDLE, "Demo: no demo image could be written.\r\n");
    }
    HidPlatformWish wish;
    wish.virtualReceiver = options.demo;
    wish.knobs = DemoReceiverKnobs();
    wish.capture.recordPath = WideToUtf8(options.recordPath);
    HidPlatformChoice choice = ChooseHidPlatform(wish);
    if (!choice.platform) {
        TellMistake("update: " + choice.error);
        return 1;
    }
    std::shared_ptr<HidPlatform> platform = std::move(choice.platform);
    SetDefaultHidPlatform(platform);
    int status = 0;
    {
        CUpdateDlg dlg(platform);
        if (!options.imagePath.empty())
            dlg.ChooseImage(options.imagePath);
        status = RunWindowToExit(dlg);
    }
    SetDefaultHidPlatform(nullptr);
    if (!demoDir.empty()) {
        std::error_code ec;
        std::filesystem::current_path(demoDir.parent_path(), ec);
        std::filesystem::remove_all(demoDir, ec);
    }
    return status;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    LocalFree(argv);

    std::vector<std::string> utf8;
    for (const std::wstring& arg : args)
        utf8.push_back(WideToUtf8(arg));
    const WindowArgs read = ReadWindowArgs(utf8, "update");
    switch (read.action) {
    case WindowArgs::Action::Help:
        WriteOut(STD_OUTPUT_HANDLE, ConsoleLines(WindowHelp("update")));
        return 0;
    case WindowArgs::Action::Version:
        WriteOut(STD_OUTPUT_HANDLE, std::string("update ") + VELMOR_VERSION + "\r\n");
        return 0;
    case WindowArgs::Action::Mistake:
        TellMistake(read.mistake);
        return 2;
    case WindowArgs::Action::Run:
        break;
    }
    SetLanguageId(read.language.empty() ? LanguageIdForLangId(GetUserDefaultUILanguage())
                                        : LanguageIdForTag(read.language));
    Options options;
    options.demo = read.demo;
    options.trace = read.trace;
    options.recordPath = Utf8ToWide(read.recordPath);
    // Named from where the program was started, whatever folder it works in.
    if (!read.imagePath.empty()) {
        std::error_code ec;
        options.imagePath =
            std::filesystem::absolute(std::filesystem::path(Utf8ToWide(read.imagePath)), ec)
                .wstring();
    }
    return Run(options);
}
