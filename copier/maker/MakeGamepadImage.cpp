// make-gamepad-image: writes a gamepad firmware image for Tarnwick, valid or broken on purpose.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/FileNames.h"
#include "core/UsageError.h"
#include "maker/MakeGamepadImageArgs.h"

namespace {

// Named as it was run: velmor-make-gamepad-image once installed, make-gamepad-image in a build
// tree or a Windows bundle.
std::string ProgramName(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "";
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name. "/usr/bin/tool" becomes "tool".
    name = name.substr(name.find_last_of("/\\") + 1);
    // The size test keeps a name that is nothing but ".exe" from becoming empty.
    if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".EXE")))
        name.resize(name.size() - 4);
    return name.empty() ? "make-gamepad-image" : name;
}

} // namespace

// Exit codes: 0 for an image written or for help and version, 1 when the file cannot be written, 2
// for a bad command line.
int main(int argc, char** argv) {
    using namespace tarnwick;
    const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
    // What is printed is UTF-8, as the names are.
    PrintAsUtf8();
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    MakeGamepadImageRequest request;
    std::string error;
    if (!ParseMakeGamepadImageArgs(args, request, error)) {
        std::fprintf(stderr, "%s\n", options::UsageError(name, error).c_str());
        return 2;
    }
    // Help and version must be answered before the output path is used, as the parser returns for
    // them without setting it.
    if (request.action == MakeGamepadImageRequest::Action::Help) {
        std::fputs(MakeGamepadImageUsage(name).c_str(), stdout);
        return 0;
    }
    if (request.action == MakeGamepadImageRequest::Action::Version) {
        std::printf("%s %s\n", name.c_str(), VELMOR_VERSION);
        return 0;
    }

    // The parser has already passed the recipe through GamepadImageRecipeError, as
    // BuildGamepadImage requires.
    const std::vector<uint8_t> image = BuildGamepadImage(request.recipe);
    // Binary mode keeps Windows from turning each 0x0A byte into two; an existing file is
    // replaced.
    std::ofstream file(PathFromUtf8(request.outputPath), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    file.close();
    // Tested after close, because buffered bytes may reach the disk only then. A failed open or
    // write leaves the stream failed too, so this one test covers all three.
    if (!file) {
        std::fprintf(stderr, "%s: cannot write %s\n", name.c_str(), request.outputPath.c_str());
        return 1;
    }
    const GamepadImageRecipe& recipe = request.recipe;
    if (recipe.defect == GamepadImageDefect::None) {
        // The version bytes are promoted to int and so print as numbers: minor 5 gives "05", minor
        // 123 gives "123".
        std::printf("%s: %zu bytes, V%d.%02d, CRC-32 %08X\n", request.outputPath.c_str(),
                    image.size(), recipe.major, recipe.minor, Crc32(image.data(), image.size()));
    } else {
        std::printf("%s: %zu bytes, invalid (%s): Tarnwick reports error code %d\n",
                    request.outputPath.c_str(), image.size(), DefectName(recipe.defect),
                    ExpectedCheckResult(recipe.defect));
    }
    return 0;
}
