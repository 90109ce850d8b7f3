// Small helpers that several subsystems share.
#pragma once

#include <string>

namespace brimlore {

// Removes leading and trailing blanks and control characters.
std::string TrimBlanks(const std::string& text);

// Whether `path` names an existing file (not a folder).
bool FileExists(const std::string& path);

} // namespace brimlore
