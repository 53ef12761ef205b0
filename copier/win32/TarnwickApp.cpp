// Tarnwick.exe: checks a gamepad firmware image and copies it onto gamepads in
// upgrade mode, in a dialog.
//
//   Tarnwick [FILE]
//
// --help and --version answer on the console Tarnwick was started from (or
// its redirected output). The scriptable check and copy live in
// tarnwick-console.exe: a window program is not waited for by the console
// that starts it, so its results and exit status would come too late there.
#include "cli/TarnwickArgs.h"
#include "win32/TarnwickWinDlg.h"
#include "windows/WinText.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: Tarnwick [FILE]\r\n"
    "Copy a checked gamepad firmware image (*.dat) onto a gamepad in upgrade mode,\r\n"
    "which shows up as a removable drive whose volume label reads like V1_05.\r\n"
    "\r\n"
    "Tarnwick opens its window, with FILE chosen and checked when given. Open picks\r\n"
    "the image, Update copies it onto every gamepad drive.\r\n"
    "\r\n"
    "For scripts, the same check and copy without a window, with results on the\r\n"
    "console and an exit status:\r\n"
    "tarnwick-console.exe --check FILE | --copy FILE | --list\r\n"
    "(tarnwick-console.exe --help tells more).\r\n"
    "\r\n"
    "  -h, --help     display this help and exit\r\n"
    "      --version  output version information and exit\r\n"
    "\r\n"
    "Exit status: 0 when the window was closed; 2 a mistake on the command line.\r\n";

// A window program has no console of its own: the text goes to redirected
// output, or to the console of the program that started it.
void WriteOut(DWORD nWhich, const std::string& strText) {
    HANDLE hOut = GetStdHandle(nWhich);
    if (hOut == nullptr || hOut == INVALID_HANDLE_VALUE) {
        if (AttachConsole(ATTACH_PARENT_PROCESS))
            hOut = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
    }
    if (hOut == nullptr || hOut == INVALID_HANDLE_VALUE)
        return;
    DWORD nWritten = 0;
    WriteFile(hOut, strText.data(), static_cast<DWORD>(strText.size()), &nWritten, nullptr);
}

int Usage(const std::string& strWhy) {
    WriteOut(STD_ERROR_HANDLE, "Tarnwick: " + strWhy + "\r\nTry 'Tarnwick --help'\r\n");
    return 2;
}

class CTarnwickApp {
public:
    // Reads the arguments (program name left out); runs the dialog unless they
    // ask for something else. Returns the exit status.
    int InitInstance(const std::vector<std::wstring>& args);
};

int CTarnwickApp::InitInstance(const std::vector<std::wstring>& args) {
    std::vector<std::string> utf8;
    for (const std::wstring& arg : args)
        utf8.push_back(tarnwick::Utf8FromWide(arg));
    // Without a toolkit of its own, every argument is Tarnwick's.
    const tarnwick::TarnwickArgs read =
        tarnwick::ReadTarnwickArgs(utf8, [](const std::string&) { return 0; });
    using Mode = tarnwick::TarnwickArgs::Mode;
    switch (read.mode) {
    case Mode::Help:
        WriteOut(STD_OUTPUT_HANDLE, kUsage);
        return 0;
    case Mode::Version:
        WriteOut(STD_OUTPUT_HANDLE, std::string("Tarnwick ") + TARNWICK_VERSION + "\r\n");
        return 0;
    case Mode::Check:
    case Mode::Copy:
    case Mode::List: {
        const std::string option = read.mode == Mode::Check  ? "--check"
                                   : read.mode == Mode::Copy ? "--copy"
                                                             : "--list";
        return Usage(option + " runs without a window: use tarnwick-console.exe " + option +
                     (read.mode == Mode::List ? "" : " FILE"));
    }
    case Mode::Mistake:
        return Usage(read.strMistake);
    case Mode::Window:
        break;
    }
    const std::wstring strFile = tarnwick::WideFromUtf8(read.strFile);

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CTarnwickDlg dlg;
    // The program ends when the dialog closes.
    return dlg.DoModal(strFile) == -1 ? 1 : 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    if (argv != nullptr) {
        args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
        LocalFree(argv);
    }
    CTarnwickApp app;
    return app.InitInstance(args);
}
