// tarnwick-console: Tarnwick's scriptable mode (--check, --copy, --list) for
// systems without its window. The same code as Tarnwick's own command line;
// only the way the arguments arrive differs.
#include "TarnwickCli.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "WinText.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8, program name left out: the ANSI argv of Windows
// cannot hold every file name.
std::vector<std::string> Arguments(int argc, char** argv) {
#if defined(_WIN32)
    int nCount = 0;
    LPWSTR* pWide = ::CommandLineToArgvW(::GetCommandLineW(), &nCount);
    if (pWide != nullptr) {
        std::vector<std::string> args;
        for (int i = 1; i < nCount; ++i) {
            args.push_back(tarnwick::Utf8FromWide(pWide[i]));
        }
        ::LocalFree(pWide);
        return args;
    }
#endif
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Names and labels are printed as UTF-8.
    ::SetConsoleOutputCP(CP_UTF8);
#endif
    tarnwick::CommandLineContext context(std::cin, std::cout, std::cerr);
    context.bWindowless = true;
    if (const auto nExit = tarnwick::RunCommandLine(Arguments(argc, argv), context)) {
        std::cout.flush();
        return *nExit;
    }
    // There is no window to open here, not even for a FILE alone.
    if (!context.strWindowFile.empty()) {
        std::cerr << "tarnwick-console: a FILE needs --check or --copy\n";
    }
    std::cerr << tarnwick::WindowlessCommandLineHelp();
    return tarnwick::EXIT_USAGE;
}
