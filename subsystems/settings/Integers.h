// The integer rules of the settings file.
#pragma once

#include <optional>
#include <string>

namespace brimlore {

// Parses an integer as the settings file stores one: decimal with an optional sign, or
// hexadecimal after "0x" or "$"; nullopt for anything else, and for values beyond 32 bits.
std::optional<int> ParseInteger(const std::string& text);

} // namespace brimlore
