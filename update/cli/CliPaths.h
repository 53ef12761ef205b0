// Image paths on the command line: bytes in, the same bytes to the file
// open, a readable form for the user.
#pragma once

#include <filesystem>
#include <string>

// The absolute form of a path given as bytes, with "." parts and repeated
// separators dropped; ".." stays (it may cross a symbolic link).
std::string TidyPath(const std::string& bytes);
// The path for a line of text: control characters and bytes that are not
// UTF-8 shown as escapes (\n, \xE9), everything else as it is (a backslash
// too on Windows, where it separates folders; escaped elsewhere).
std::string ShownPath(const std::string& bytes);

// A path given as bytes for the file calls, and back: UTF-8 on Windows.
std::filesystem::path PathFromBytes(const std::string& bytes);
std::string PathBytes(const std::filesystem::path& p);

// Why the file at path cannot be read as an image, before its contents are
// looked at: a directory, not a regular file, or the operating system's
// reason ("No such file or directory"); empty when it opens.
std::string ImageFileProblem(const std::string& bytes);
