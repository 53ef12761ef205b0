#include "CliSystem.h"

#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <filesystem>

#include "PublicFunc.h"
#include "WinHidPlatform.h"

const char* const kSystemDeviceName = "windows";

std::shared_ptr<HidPlatform> MakeSystemHidPlatform() {
    return std::make_shared<WinHidPlatform>();
}

void RunUntil(HidPlatform&, const std::function<bool()>& done) {
    // Device notifications arrive as window messages on this thread.
    while (!done()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    // argv is in the ANSI code page, which cannot hold every file name.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(WideToUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::wstring AbsoluteImagePath(const std::string& utf8Path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(Utf8ToWide(utf8Path), ec);
    return ec ? Utf8ToWide(utf8Path) : full.wstring();
}
