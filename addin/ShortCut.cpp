/*
 * Packs a key code and its modifier flags into one word, so shift 5 with key 0x41 gives scCtrl |
 * scShift | 0x41.
 */
#include "ShortCut.h"
#include "ideapi/ToolsApi.h"

namespace brimlore {

WORD ComposeShortCut(int key, int shift) {
    WORD modifiers = 0;
    if (shift >= 4) modifiers |= scCtrl, shift -= 4;
    if (shift >= 2) modifiers |= scAlt, shift -= 2;
    if (shift >= 1) modifiers |= scShift;
    unsigned code = static_cast<unsigned>(key) & 0xFFFF;
    return code > 255 ? 0 : static_cast<WORD>(code | modifiers);
}

} // namespace brimlore
