#pragma once

#include <string>

namespace tarnwick {

// Copies the file strSource into the folder strFolder under the same file name, and returns only
// once the data and the folder entry are on the device: every byte written, the file and its
// filesystem flushed, the close checked, the folder flushed. No command interpreter is involved, so
// any character in either name is taken literally. Returns false at the first failing step; a
// source that is already the target file is refused, since truncating the target would destroy it.
bool CopyFileIntoFolder(const std::string& strSource, const std::string& strFolder);

} // namespace tarnwick
