// UTF-8 <-> UTF-16 for Tarnwick's strings on Windows: the core keeps names as
// UTF-8 bytes; the wide Win32 calls take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Invalid input becomes U+FFFD (or '?' the other way) rather than an error.
std::wstring WideFromUtf8(std::string_view str);
std::string Utf8FromWide(std::wstring_view str);

} // namespace tarnwick
