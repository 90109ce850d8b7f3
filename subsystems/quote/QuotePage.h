// The quote page: a fixed HTML template filled with the quote snippet, the window's font and
// colours, its title and a time stamp.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

namespace brimlore {

// A colour as the window describes it: an RGB value with red in the lowest byte, or, with all
// bits of the top byte set, a system colour whose index is the lowest byte.
using Color = std::uint32_t;
inline constexpr Color kSystemColor = 0xFF000000;
inline constexpr Color kColorBtnFace = kSystemColor | COLOR_BTNFACE;
inline constexpr Color kColorWindowText = kSystemColor | COLOR_WINDOWTEXT;

// The page's sixteen lines joined by single carriage returns, with the placeholders
// [Title], [FontSize], [FontName], [clWindowText], [clWindow] and [Quote].
const std::string& QuotePageTemplate();

// "#RRGGBB" in upper-case hexadecimal, red first; system colours resolve to their current value.
std::string ColorToHtml(Color color);

// "yyyymmddhhnnss" of a local time: 14 digits, the hour from 00 to 23.
std::string TimeStamp(const SYSTEMTIME& time);

// The template filled in this order: [Quote], [clWindow], [clWindowText], [FontName],
// [FontSize], [Title], [TimeStamp]. Each step works on the result of the one before, so
// placeholders inside the snippet are filled by the later steps while a title keeps an
// "[Quote]" of its own. Nothing is escaped: the snippet is HTML.
std::string BuildQuotePage(const std::string& pageTemplate, const std::string& snippet,
                           const std::string& title, Color windowColor, Color fontColor,
                           const std::string& fontName, int fontSize, const SYSTEMTIME& now);

} // namespace brimlore
