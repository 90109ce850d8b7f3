// Menu shortcuts from the settings' Key and Shift values.
#pragma once

#include <windows.h>

namespace brimlore {

// Shift is decoded greedily (4 Ctrl, then 2 Alt, then 1 Shift; the rest ignored, negative
// values none); Key is taken by its low 16 bits, and a key code above 255 means no shortcut.
WORD ComposeShortCut(int key, int shift);

} // namespace brimlore
