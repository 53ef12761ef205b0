// tarnwick-console: Tarnwick without its window, for scripts and for systems
// without Qt. The same file check, drive rule and copy as the dialog.
//
//   tarnwick-console --list          the gamepad drives: root, label, version
//   tarnwick-console --check FILE    the file check: version and checksum, or why not
//   tarnwick-console --copy FILE     check, then copy onto every gamepad drive
//
// Exit status: 0 done; 1 the file failed its check, a copy failed or no
// gamepad drive was there; 2 bad command line.
#include "CopyToDrives.h"
#include "FirmwareCheck.h"
#include "GamepadDrives.h"
#include "TarnwickTexts.h"

#include <cstdio>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "WinText.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace {

const char* const kUsage = "usage: tarnwick-console --list | --check FILE | --copy FILE\n";

// The command line as UTF-8: the ANSI argv of Windows cannot hold every name.
std::vector<std::string> Arguments(int argc, char** argv) {
#if defined(_WIN32)
    int nCount = 0;
    LPWSTR* pWide = ::CommandLineToArgvW(::GetCommandLineW(), &nCount);
    if (pWide != nullptr) {
        std::vector<std::string> args;
        for (int i = 0; i < nCount; ++i) {
            args.push_back(tarnwick::Utf8FromWide(pWide[i]));
        }
        ::LocalFree(pWide);
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

// Result texts carry "\r\n" for the dialog's field; one line each here.
std::string OneLine(const std::string& str) {
    std::string line;
    for (size_t i = 0; i < str.size(); ++i) {
        if (str[i] == '\r' && i + 1 < str.size() && str[i + 1] == '\n') {
            line.push_back(' ');
            ++i;
        } else {
            line.push_back(str[i]);
        }
    }
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

class ConsoleObserver : public tarnwick::CopyObserver {
public:
    void OnFileChecked(const tarnwick::FirmwareCheckResult& result) override {
        if (result.nResult != tarnwick::CHECK_OK) {
            std::printf("%s\n", OneLine(result.strMessage).c_str());
            bFailed = true;
        }
    }
    void OnCopyStarting(const tarnwick::GamepadDrive& drive) override {
        std::printf("%s\n", tarnwick::kNoticePleaseWait);
        std::printf("Copying to %s (%s)\n", drive.strRoot.c_str(), drive.strLabel.c_str());
        std::fflush(stdout);
    }
    void OnCopyResult(const std::string& strShown) override {
        std::printf("%s\n", OneLine(strShown).c_str());
        if (strShown != tarnwick::kResultSuccess) {
            bFailed = true;
        }
    }
    void OnNoGamepadDrive() override {
        std::printf("%s\n", OneLine(tarnwick::kMsgNoGamepadDrive).c_str());
        bFailed = true;
    }

    bool bFailed = false;
};

int List() {
    for (const tarnwick::GamepadDrive& drive : tarnwick::ListGamepadDrives()) {
        std::printf("%s\t%s\t%s\n", drive.strRoot.c_str(), drive.strLabel.c_str(),
                    tarnwick::GamepadVersionText(drive.strLabel).c_str());
    }
    return 0;
}

int Check(const std::string& strPath) {
    const tarnwick::FirmwareCheckResult result = tarnwick::CheckFirmwareFile(strPath);
    if (result.nResult != tarnwick::CHECK_OK) {
        std::printf("%s\n", OneLine(result.strMessage).c_str());
        return 1;
    }
    std::printf("Version: %s\nCheckSum: %s\n", result.strVersion.c_str(),
                result.strCheckSum.c_str());
    return 0;
}

int Copy(const std::string& strPath) {
    ConsoleObserver observer;
    tarnwick::CopyFirmwareToDrives(strPath, tarnwick::ListGamepadDrives(), observer);
    return observer.bFailed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = Arguments(argc, argv);
    if (args.size() == 2 && args[1] == "--list") {
        return List();
    }
    if (args.size() == 3 && args[1] == "--check") {
        return Check(args[2]);
    }
    if (args.size() == 3 && args[1] == "--copy") {
        return Copy(args[2]);
    }
    std::fputs(kUsage, args.size() == 2 && args[1] == "--help" ? stdout : stderr);
    return args.size() == 2 && args[1] == "--help" ? 0 : 2;
}
