// make-firmware-image: writes a firmware image (*.dat) for tests and the demo.
#include <cstdio>
#include <string>
#include <vector>

#include "MakeImageArgs.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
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
