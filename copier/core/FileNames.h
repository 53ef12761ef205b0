// File names are UTF-8 everywhere in Tarnwick; each system reaches the files its own way
// (linux/LinuxFileNames.cpp, windows/WinFileNames.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick {

// The path a UTF-8 name stands for.
std::filesystem::path PathFromUtf8(const std::string& strPath);

// Opens a file for reading bytes, as fopen(strPath, "rb") does; nullptr with errno set when it
// cannot.
std::FILE* OpenFileForReading(const std::string& strPath);

// The arguments after the program's name, as UTF-8. On Windows argv is in the ANSI code page,
// which cannot hold every file name: the wide command line is read instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the console show what the program prints as UTF-8, where it would not by itself.
void PrintAsUtf8();

// True where '\' separates folders in a path, so that a name shown with it is read as a path.
bool BackslashSeparatesFolders();

} // namespace tarnwick
