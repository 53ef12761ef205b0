// make-firmware-image: writes a firmware image (*.dat) for tests and the demo.
#include <cstdio>
#include <string>
#include <vector>

#include "common/UsageError.h"
#include "maker/MakeImageArgs.h"

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>

#include "common/PublicFunc.h"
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

// Named as it was run: velmor-make-firmware-image once installed, make-firmware-image in a
// build tree or a Windows bundle.
std::string ProgramName(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "";
    name = name.substr(name.find_last_of("/\\") + 1);
    if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".EXE")))
        name.resize(name.size() - 4);
    return name.empty() ? "make-firmware-image" : name;
}

} // namespace

int main(int argc, char** argv) {
    const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> args = Arguments(argc, argv);
    // Alone, --version asks for the program's version; followed by a value it is the image's.
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("%s %s\n", name.c_str(), VELMOR_VERSION);
        return 0;
    }
    sim::MakeImageRequest request;
    std::string error;
    if (!sim::ParseMakeImageArgs(args, request, error)) {
        std::fprintf(stderr, "%s\n", options::UsageError(name, error).c_str());
        return 2;
    }
    if (request.help) {
        std::fputs(sim::MakeImageUsage(name).c_str(), stdout);
        return 0;
    }
    const std::vector<uint8_t> image = request.builder.Build();
    if (!sim::WriteFileBytes(request.outputPath, image)) {
        std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), request.outputPath.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, %zu section(s)\n", request.outputPath.c_str(), image.size(),
                request.builder.Sections().size());
    return 0;
}
