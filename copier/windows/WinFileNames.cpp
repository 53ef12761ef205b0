/*
 * Passes file names between the program's UTF-8 strings and the wide Windows calls, so that a name
 * outside the system's code page still opens the right file.
 */
#include "core/FileNames.h"

#include "windows/WinText.h"

#include <windows.h>

#include <shellapi.h>

namespace tarnwick {

std::filesystem::path PathFromUtf8(const std::string& strPath) {
    return std::filesystem::path(WideFromUtf8(strPath));
}

std::FILE* OpenFileForReading(const std::string& strPath) {
    return _wfopen(WideFromUtf8(strPath).c_str(), L"rb");
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int nCount = 0;
    if (LPWSTR* pWide = ::CommandLineToArgvW(::GetCommandLineW(), &nCount)) {
        std::vector<std::string> args;
        for (int i = 1; i < nCount; ++i) {
            args.push_back(Utf8FromWide(pWide[i]));
        }
        ::LocalFree(pWide);
        return args;
    }
    // Reached only when the command line cannot be split; the program name is skipped here too,
    // and argc 0 gives an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrintAsUtf8() {
    ::SetConsoleOutputCP(CP_UTF8);
}

bool BackslashSeparatesFolders() {
    return true;
}

} // namespace tarnwick
