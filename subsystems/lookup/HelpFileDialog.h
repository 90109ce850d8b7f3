// The help-file dialog: asks the user for the old help file when none can be found.
#pragma once

#include <windows.h>
#include <functional>
#include <string>

namespace brimlore {

// Picture `index` of the IDE's main-menu image list, for the caller to own; nullptr when it
// cannot be had.
using MenuPictureSource = std::function<HICON(int index)>;

// Shows the dialog modally with `current` in its box; its buttons show the pictures
// `menuPicture` gives. True when the user accepted with OK; `chosen` is then the box's text
// exactly as typed (not tested).
bool AskForHelpFile(const std::string& current, std::string& chosen,
                    const MenuPictureSource& menuPicture);

} // namespace brimlore
