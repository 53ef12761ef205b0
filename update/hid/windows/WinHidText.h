// Interface paths move between the Win32 calls (UTF-16) and HidPlatform
// (std::string, UTF-8).
#pragma once

#include <string>

std::string PathToUtf8(const wchar_t* path);
std::wstring PathFromUtf8(const std::string& path);
