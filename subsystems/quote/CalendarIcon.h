// The quote window's icon: a calendar leaf with today's day of the month on it, made from two
// bitmaps in the add-in's resources, the empty leaf "CAL" and the digit strip "NUM".
#pragma once

#include "base/UniqueHandle.h"

namespace brimlore {

// Colour of the digit strip that never reaches the leaf.
inline constexpr COLORREF kDigitKeyColor = RGB(0xFF, 0x00, 0xFF);
// Each digit's cell in the strip (digit d at column 5 d), and the leaf's rows that a cell covers
// (from row 6).
inline constexpr int kDigitCellWidth = 5;
inline constexpr int kDigitCellHeight = 8;
inline constexpr int kDigitTopRow = 6;

// Draws `day` onto the leaf selected into `leaf` from the strip selected into `digits`: 1 to 9
// as one digit at column 5; 10 to 31 as two digits at columns 2 and 7; any other value draws
// nothing. The strip's key-colour pixels leave the leaf as it is.
void DrawDay(HDC leaf, HDC digits, int day);

// Today's day of the month in local time.
int TodayDay();

// A new 32-bit bitmap of the leaf from `module`'s resources with `day` drawn on it; empty when
// a resource is missing or not a bitmap.
UniqueBitmap MakeCalendarBitmap(HMODULE module, int day);

// Gives `window` the picture as its icon (small and large) through an image list that marks
// no colour transparent, and repaints it. Answers the icon, which must outlive its use by the
// window; empty on failure, and the window's icon is left as it was.
UniqueIcon SetCalendarIcon(HWND window, HBITMAP picture);

} // namespace brimlore
