// The quote page: its template, the order and case rules of its placeholders, its colours,
// and the texts the window derives (caption, "LastDate").
#include "subsystems/quote/QuotePage.h"
#include "base/Helpers.h"
#include "subsystems/quote/QuoteOfTheDay.h"
#include "subsystems/quote/QuoteWindow.h"
#include "subsystems/settings/Sections.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace brimlore;

namespace {

// Checks the quote page by building it from fixed inputs and searching the resulting text for
// literal pieces. Build feeds a snippet, a title and, if given, another template through
// BuildQuotePage, with the colours, font and moment held constant so that expected strings can be
// spelled out in full. The template is examined unfilled first, then filled. The replacement,
// colour, date and caption helpers are also called directly, which separates a broken helper from
// a broken page. The system colours are the one input read from the machine.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0) {
    // The braces zero the whole structure, so the weekday and milliseconds, which are never set
    // here, stay 0.
    SYSTEMTIME t{};
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    t.wMinute = mi;
    t.wSecond = s;
    return t;
}

const SYSTEMTIME kNow = Time(2005, 6, 19, 14, 3, 9); // stamp 20050619140309

// The two colours differ so that swapping them would show: the first, 0x00FF0000, is the window's
// and becomes #0000FF, the second is the text's and becomes #FF0000.
std::string Build(const std::string& snippet, const std::string& title = "Quote of the Day",
                  const std::string& pageTemplate = QuotePageTemplate()) {
    return BuildQuotePage(pageTemplate, snippet, title, 0x00FF0000, 0x000000FF, "Tahoma", 8, kNow);
}

} // namespace

TEST(QuotePage, TemplateHoldsItsPartsInOrderOnSixteenLines) {
    const std::string& page = QuotePageTemplate();
    // Sixteen lines joined by lone carriage returns, none after the last.
    EXPECT_EQ(page.find('\n'), std::string::npos);
    EXPECT_EQ(std::count(page.begin(), page.end(), '\r'), 15);
    EXPECT_NE(page.back(), '\r');
    // Every placeholder once.
    for (const char* placeholder :
         {"[Title]", "[FontSize]", "[FontName]", "[clWindowText]", "[clWindow]", "[Quote]"}) {
        // The closing bracket is part of the search, so "[clWindow]" does not match inside
        // "[clWindowText]".
        const size_t at = page.find(placeholder);
        EXPECT_NE(at, std::string::npos) << placeholder;
        // Searching again from one past the first hit finds a duplicate. After a miss, at + 1
        // wraps to 0, so the whole page is searched again and only the check above fails.
        EXPECT_EQ(page.find(placeholder, at + 1), std::string::npos) << placeholder;
    }
    // What the page must hold, each part after the one before.
    const struct Part {
        const char* text;
        const char* why;
    } parts[] = {
        {"<html>\r<head>\r", "the page opens with its head"},
        {"<title>[Title]</title>", "the title, for the window's caption"},
        {"<style>\rbody,a,td,span,div {\r", "one rule for all the text"},
        {" font-size: [FontSize]pt;\r", "the window's font size"},
        {" font-family: [FontName];\r", "the window's font"},
        {" overflow : auto;\r", "scroll bars only when needed"},
        {" border-style : none;\r", "no border"},
        {" color: [clWindowText];\r}\r</style>\r", "the window's text colour"},
        {"<base target=\"_blank\">\r", "links open in a browser of their own"},
        {"</head>\r<body ", "the body"},
        {"marginheight=\"2\" marginwidth=\"2\" topmargin=\"2\" leftmargin=\"2\" ",
         "narrow margins"},
        {"oncontextmenu=\"return false\" ", "no context menu"},
        {"bgcolor=\"[clWindow]\" ", "the window's colour behind the text"},
        {"onUnload=\"return false;location = self.location;\">\r", "the page stays"},
        {"[Quote]</body></html>", "the snippet last"},
    };
    // Each search starts where the previous part ended. This proves order without overlap, but
    // lets other text stand between two parts.
    size_t from = 0;
    for (const Part& part : parts) {
        const size_t at = page.find(part.text, from);
        // This has to stop the test: adding a length to npos would wrap round and send the later
        // searches to a meaningless position.
        ASSERT_NE(at, std::string::npos) << part.why << ": " << part.text << "\n" << page;
        from = at + strlen(part.text);
    }
    EXPECT_EQ(from, page.size()) << "the page ends with the snippet";
}

TEST(QuotePage, TheSnippetsScriptLoadsWithItsTimeStampAtTheEndOfTheBody) {
    const std::string page =
        Build("<script src=\"http://quotes.example/data/1qotd.js?Reload=[TimeStamp]\"></script>");
    const std::string script =
        "<script src=\"http://quotes.example/data/1qotd.js?Reload=20050619140309\"></script>";
    // The leading quote, bracket and carriage return are the end of the body tag, so the match
    // also proves that nothing stands between that tag and the snippet.
    EXPECT_NE(page.find("\">\r" + script + "</body></html>"), std::string::npos) << page;
    EXPECT_EQ(page.find("&quot;"), std::string::npos) << "the snippet is HTML, never escaped";
}

TEST(QuotePage, FillsEveryPlaceholderWithItsValue) {
    std::string page = Build("<b>quote</b>");
    for (const char* part :
         {"<title>Quote of the Day</title>", " font-size: 8pt;", " font-family: Tahoma;",
          " color: #FF0000;", "bgcolor=\"#0000FF\"", "\">\r<b>quote</b></body></html>"})
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    // Neither the snippet nor the title contains a bracket here, so one left over can only be a
    // placeholder that was not filled.
    EXPECT_EQ(page.find('['), std::string::npos) << page;
}

// The cases pin the sequence: the snippet goes in before the title, the font size also before the
// title, and the time stamp after it. That is why "[FontSize]" in a title survives while
// "[TimeStamp]" is filled.
TEST(QuotePage, ReplacesInOrderIgnoringCaseAndEscapingNothing) {
    struct Case {
        const char* name;
        std::string snippet, title, present, absent;
    } cases[] = {
        // Both time stamps of the snippet get the same 14 digits.
        {"two stamps", "a.js?r=[TimeStamp]&s=[TimeStamp]", "T",
         "a.js?r=20050619140309&s=20050619140309", "[TimeStamp]"},
        {"other letter cases", "[timestamp] [TIMESTAMP] [fontname] [CLWINDOW] [clwindowtext]", "T",
         "20050619140309 20050619140309 Tahoma #0000FF #FF0000", "["},
        // The snippet goes in first, so the later placeholders inside it are filled...
        {"title inside the snippet", "<i>[Title]</i>", "Zitat", "<i>Zitat</i>", "[Title]"},
        // ... while the title, inserted late, keeps an "[Quote]" of its own.
        {"quote inside the title", "q", "Say [Quote] [FontSize]",
         "<title>Say [Quote] [FontSize]</title>", "Say q"},
        {"stamp inside the title", "q", "Day [TimeStamp]", "<title>Day 20050619140309</title>",
         "[TimeStamp]"},
        // Nothing is escaped.
        {"markup in the title", "q", "<b>A & B</b>", "<title><b>A & B</b></title>", "&amp;"},
        {"empty snippet", "", "T", "\">\r</body></html>", "[Quote]"},
    };
    for (const Case& c : cases) {
        std::string page = Build(c.snippet, c.title);
        EXPECT_NE(page.find(c.present), std::string::npos) << c.name << "\n" << page;
        // The absent text is looked for in the whole page, case-sensitively. "Say q", for
        // instance, would appear if the title's "[Quote]" had been filled.
        EXPECT_EQ(page.find(c.absent), std::string::npos) << c.name << "\n" << page;
    }
}

// In the first case both placeholders become "[a][a]", giving four in a row that are left alone,
// and the unclosed "[a" stays. The last case shows that ignoring case must not alter bytes outside
// the match, such as 0xE4 and 0xC4.
TEST(QuotePage, ReplacementNeverRescansWhatItInserted) {
    struct Case {
        const char *text, *placeholder, *value, *expected;
    } cases[] = {
        {"[a][A]x[a", "[a]", "[a][a]", "[a][a][a][a]x[a"},
        {"", "[a]", "v", ""},
        {"[Quote", "[Quote]", "v", "[Quote"},
        {"x[QUOTE]y[quote]z", "[Quote]", "", "xyz"},
        {"\xE4[title]\xC4", "[Title]", "T", "\xE4T\xC4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceIgnoringCase(c.text, c.placeholder, c.value), c.expected) << c.text;
}

TEST(QuotePage, ColorsAreHexRedFirstAndSystemColorsResolve) {
    // For 0x00563412 the lowest byte, 0x12, is red and comes first, then 0x34 and 0x56, hence
    // "#123456".
    struct Case {
        Color color;
        std::string html;
    } cases[] = {
        {0x000000FF, "#FF0000"}, // red is the lowest byte
        {0x0000FF00, "#00FF00"}, {0x00FF0000, "#0000FF"}, {0x00563412, "#123456"},
        {0x00000000, "#000000"}, {0x00FFFFFF, "#FFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorToHtml(c.color), c.html) << std::hex << c.color;
    for (int index : {COLOR_BTNFACE, COLOR_WINDOWTEXT, COLOR_WINDOW, COLOR_HIGHLIGHT}) {
        // Read at run time, because the system colours depend on the user's settings.
        COLORREF rgb = ::GetSysColor(index);
        // Room for "#", six hex digits and the terminating null.
        char expected[8];
        std::snprintf(expected, sizeof expected, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb),
                      GetBValue(rgb));
        // With kSystemColor set, the value carries a system colour index instead of red, green and
        // blue.
        EXPECT_EQ(ColorToHtml(kSystemColor | index), expected) << index;
    }
}

// Single-digit parts are padded with zeros, so the stamp always has 14 digits; QuoteDate puts the
// month first.
TEST(QuotePage, TimeStampAndLastDateHaveFixedWidths) {
    EXPECT_EQ(TimeStamp(Time(2005, 6, 19, 0, 0, 0)), "20050619000000");
    EXPECT_EQ(TimeStamp(Time(1999, 12, 31, 23, 59, 59)), "19991231235959");
    EXPECT_EQ(TimeStamp(Time(2024, 1, 2, 3, 4, 5)), "20240102030405");
    EXPECT_EQ(QuoteDate(Time(2005, 6, 19)), "06/19/2005");
    EXPECT_EQ(QuoteDate(Time(1999, 12, 1)), "12/01/1999");
    EXPECT_EQ(QuoteDate(Time(2024, 2, 29)), "02/29/2024");
}

// Only the first five letters decide, in either case, so "About us" is dropped too, while "abou"
// and a title with a leading space pass. An empty title still gives a caption, the empty string,
// which is not the same as none. The u-umlaut must come out as the single byte 0xFC, not as UTF-8.
TEST(QuotePage, OnlyTitlesThatDoNotStartWithAboutReachTheCaption) {
    struct Case {
        std::wstring title;
        std::optional<std::string> caption;
    } cases[] = {
        {L"about:blank", std::nullopt},
        {L"ABOUT:blank", std::nullopt},
        {L"About us", std::nullopt},
        {L"about", std::nullopt},
        {L"Quote of the Day", "Quote of the Day"},
        {L"abou", "abou"},
        {L" about", " about"},
        {L"Zitat f\u00FCr <b>[Quote]</b>", "Zitat f\xFCr <b>[Quote]</b>"},
        {L"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptionForTitle(c.title), c.caption);
}
