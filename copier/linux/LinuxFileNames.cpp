#include "core/FileNames.h"

namespace tarnwick {

std::filesystem::path PathFromUtf8(const std::string& strPath) {
    return std::filesystem::path(strPath);
}

std::FILE* OpenFileForReading(const std::string& strPath) {
    return std::fopen(strPath.c_str(), "rb");
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// A terminal takes the bytes as they are.
void PrintAsUtf8() {}

bool BackslashSeparatesFolders() {
    return false;
}

} // namespace tarnwick
