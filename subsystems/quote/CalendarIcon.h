// The quote window's icon: a calendar leaf with today's day of the month on it, made from two
// bitmaps in the add-in's resources, the empty leaf "CAL" and the digit strip "NUM".
#pragma once

#include "base/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlore {

// Colour of the digit strip that never reaches the leaf.
inline constexpr std::uint32_t kDigitKeyColor = 0xFF00FF;
// Each digit's cell in the strip, and the leaf's rows that a cell covers.
inline constexpr int kDigitCellWidth = 5;
inline constexpr int kDigitCellHeight = 8;
inline constexpr int kDigitTopRow = 6;

// A picture as rows from the top, each pixel 0xRRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    void Set(int x, int y, std::uint32_t c) { pixels[static_cast<size_t>(y) * width + x] = c; }
};

// Decodes a bitmap file ("BM", uncompressed, 1, 4, 8, 24 or 32 bits per pixel, rows bottom-up
// or top-down); nullopt for anything else or a file cut short.
std::optional<Picture> DecodeBitmap(const unsigned char* data, size_t size);

// Copies digit `digit` of the strip into the leaf's cell whose left column is `x` (rows 6 to
// 13); the strip's key-colour pixels leave the leaf as it is. Pixels off the leaf are skipped.
void CopyDigit(Picture& leaf, const Picture& digits, int digit, int x);

// Draws `day` on the leaf: 1 to 9 as one digit at column 5; 10 to 31 as two digits at columns
// 2 and 7; any other value draws nothing.
void DrawDay(Picture& leaf, const Picture& digits, int day);

// Today's day of the month in local time.
int TodayDay();

// A new 16 x 16 bitmap of the leaf from `module`'s resources with `day` drawn on it; empty
// when a resource is missing or not a bitmap.
UniqueBitmap MakeCalendarBitmap(HMODULE module, int day);

// Gives `window` the picture as its icon (small and large) through an image list that marks
// no colour transparent, and repaints it. Answers the icon, which must outlive its use by the
// window; empty on failure, and the window's icon is left as it was.
UniqueIcon SetCalendarIcon(HWND window, HBITMAP picture);

} // namespace brimlore
