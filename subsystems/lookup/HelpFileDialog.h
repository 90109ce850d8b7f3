// The help-file dialog: asks the user for the old help file when none can be found.
#pragma once

#include <string>

namespace brimlore {

// Shows the dialog modally with `current` in its box. True when the user accepted with OK;
// `chosen` is then the box's text exactly as typed (not tested).
bool AskForHelpFile(const std::string& current, std::string& chosen);

} // namespace brimlore
