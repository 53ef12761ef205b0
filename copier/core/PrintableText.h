#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// A name from the drive or the user (a path, a volume label) for one field of a line of text:
// control characters and bytes that are not UTF-8 become escapes (\n, \t, \x1B, \xE9), and the
// backslash that starts them is doubled where it is not the path separator. Everything else,
// including any other UTF-8, stays as it is, so a name can never split or forge a line.
std::string PrintableText(std::string_view bytes);

} // namespace tarnwick
