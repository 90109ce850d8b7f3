/*
 * Turns a quote snippet into a complete HTML page by replacing placeholders in a template.
 * BuildQuotePage passes the text through a chain of replacements that ignore case, with
 * ColorToHtml and TimeStamp formatting some of the values. QuotePageTemplate supplies a template
 * that is built once and then shared; nothing else here is kept between calls.
 */
#include "QuotePage.h"
#include "base/Helpers.h"

#include <cstdio>

namespace brimlore {

const std::string& QuotePageTemplate() {
    static const std::string page = [] {
        const char* lines[] = {
            "<html>",
            "<head>",
            "<title>[Title]</title>",
            "<style>",
            "body,a,td,span,div {",
            " font-size: [FontSize]pt;",
            " font-family: [FontName];",
            " overflow : auto;",
            " border-style : none;",
            " color: [clWindowText];",
            "}",
            "</style>",
            "<base target=\"_blank\">",
            "</head>",
            "<body marginheight=\"2\" marginwidth=\"2\" topmargin=\"2\" leftmargin=\"2\" "
            "oncontextmenu=\"return false\" bgcolor=\"[clWindow]\" "
            "onUnload=\"return false;location = self.location;\">",
            "[Quote]</body></html>",
        };
        std::string text;
        for (const char* line : lines) {
            // The separator goes in front of every line but the first, so the text has no trailing
            // carriage return.
            if (!text.empty()) text += '\r';
            text += line;
        }
        return text;
    }();
    return page;
}

std::string ColorToHtml(Color color) {
    // 0xFF00000F has the whole top byte set and asks for system colour 15; 0x000000FF is a plain
    // value and gives "#FF0000".
    COLORREF rgb = (color & kSystemColor) == kSystemColor ? ::GetSysColor(color & 0xFF) : color;
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb),
                  GetBValue(rgb));
    return text;
}

std::string TimeStamp(const SYSTEMTIME& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

std::string BuildQuotePage(const std::string& pageTemplate, const std::string& snippet,
                           const std::string& title, Color windowColor, Color fontColor,
                           const std::string& fontName, int fontSize, const SYSTEMTIME& now) {
    std::string page = ReplaceIgnoringCase(pageTemplate, "[Quote]", snippet);
    // The closing bracket is part of the search text, so this step leaves "[clWindowText]" intact
    // for the next one.
    page = ReplaceIgnoringCase(page, "[clWindow]", ColorToHtml(windowColor));
    page = ReplaceIgnoringCase(page, "[clWindowText]", ColorToHtml(fontColor));
    page = ReplaceIgnoringCase(page, "[FontName]", fontName);
    page = ReplaceIgnoringCase(page, "[FontSize]", std::to_string(fontSize));
    page = ReplaceIgnoringCase(page, "[Title]", title);
    // The built-in template has no "[TimeStamp]"; this step matters for one brought in by the
    // snippet, the title or another template.
    return ReplaceIgnoringCase(page, "[TimeStamp]", TimeStamp(now));
}

} // namespace brimlore
