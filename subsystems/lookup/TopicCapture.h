// The topic of a lookup: the text that the user points at in the front-most editor, read through
// the IDE's editor and module services.
#pragma once

#include "ideapi/ToolsApi.h"

#include <string>

namespace brimlore {

// The IDE's reader hands out a source editor's text in pieces of this size; a shorter piece is
// the last one.
inline constexpr int kReaderChunkSize = 24576;

// The word of `line` at a cursor. `position` is the position (from 1) of the character just left
// of the cursor, 0 when the cursor stands in column 1; a position beyond the end of the line
// holds no character. The word reaches left from `position` and right from its start up to the
// nearest topic delimiter (one of ` .,;()=:`), or to the line's ends. Empty when the character at
// its start is a delimiter or the start lies beyond the end of the line.
std::string WordAtColumn(const std::string& line, int position);

// The selected text of the front-most editor view when it has a selection, otherwise the word at
// its cursor in the text of the current module's source editor for that view's file. The bytes
// are exactly those the IDE delivers (blanks, line breaks and NUL bytes included). Never throws:
// every failure, and no editor at all, gives "".
std::string CaptureTopic(IBorlandIDEServices* services);

} // namespace brimlore
