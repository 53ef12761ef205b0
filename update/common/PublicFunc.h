// Text conversions between the wide strings of the user interface and the
// narrow strings that the C file functions take: UTF-8 on Linux, the ANSI code
// page on Windows.
#pragma once

#include <string>
#include <string_view>

// Converts s into the calling thread's 1024-byte buffer and returns it. The
// result stays valid until the same thread converts again. Text whose narrow
// form (terminator included) does not fit is refused: the result is empty, so
// a path that would have been cut opens nothing rather than another file.
const char* WideToAnsiStatic(const wchar_t* s);

// File names are bytes. A name that is not UTF-8 keeps its bytes through a
// wide string: each byte that is not part of a valid UTF-8 sequence becomes
// U+DC00 + byte and turns back into that byte. WideToAnsiStatic takes the
// same way back, so such a name opens the file it names.
std::wstring PathBytesToWide(std::string_view bytes);
std::string WideToPathBytes(std::wstring_view s);

// UTF-8 <-> wide (UTF-32 on Linux, UTF-16 on Windows). Characters that have no encoding become '?'.
std::string WideToUtf8(std::wstring_view s);
std::wstring Utf8ToWide(std::string_view s);
