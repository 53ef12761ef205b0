// Opening a file by its name, as the C file functions do. Names come in two
// kinds: bytes (a command line, a capture; UTF-8 on Windows) and the wide
// text of a window's file dialog. Windows opens both by their wide form, as
// its narrow functions would read a name in the ANSI code page, which cannot
// spell every name; elsewhere a name is its bytes.
#pragma once

#include <cstdio>
#include <string>

// mode as fopen takes it ("rb", "wb"). Null when the file does not open;
// errno tells why.
std::FILE* OpenFile(const std::string& path, const char* mode);
// A wide name that has no narrow form (see WideToAnsiStatic) opens nothing.
std::FILE* OpenFile(const std::wstring& path, const char* mode);
