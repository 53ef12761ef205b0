// make-firmware-image: writes a firmware image (*.dat) for tests and the demo.
#include <cstdio>
#include <string>
#include <vector>

#include "MakeImageArgs.h"

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>

#include "PublicFunc.h"
#endif

namespace {

// The arguments after the program's name, as UTF-8. On Windows argv is in the
// ANSI code page, which cannot hold every file name: the wide command line is
// read instead, and what is printed is UTF-8 too.
std::vector<std::string> Arguments(int argc, char** argv) {
#if defined(_WIN32)
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i)
            args.push_back(WideToUtf8(wide[i]));
        ::LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = Arguments(argc, argv);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(sim::kMakeImageUsage, stdout);
            return 0;
        }
    }
    // Alone, --version asks for the program's version; followed by a value it is the image's.
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("make-firmware-image %s\n", VELMOR_VERSION);
        return 0;
    }
    sim::MakeImageRequest request;
    std::string error;
    if (!sim::ParseMakeImageArgs(args, request, error)) {
        std::fprintf(stderr, "make-firmware-image: %s\n%s", error.c_str(), sim::kMakeImageUsage);
        return 2;
    }
    const std::vector<uint8_t> image = request.builder.Build();
    if (!sim::WriteFileBytes(request.outputPath, image)) {
        std::fprintf(stderr, "make-firmware-image: cannot write %s\n", request.outputPath.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, %zu section(s)\n", request.outputPath.c_str(), image.size(),
                request.builder.Sections().size());
    return 0;
}
