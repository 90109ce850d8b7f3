#include "QuoteOfTheDay.h"
#include "subsystems/settings/Sections.h"
#include "QuoteWindow.h"

#include <cstdio>
#include <utility>

namespace brimlore {

std::string QuoteDate(const SYSTEMTIME& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", day.wMonth, day.wDay, day.wYear);
    return text;
}

void StartQuoteOfTheDay(SettingsFile& settings) {
    const char* section = "QuoteOfTheDay";
    QuoteSettings quote = ReadQuoteSettings(settings); // the five texts, completed
    if (!quote.active) return;

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::string today = QuoteDate(now);
    if (quote.onlyOnceActive && quote.lastDate == today) return; // shown today already
    settings.WriteString(section, "LastDate", today);

    FreeQuoteWindow(); // one window per library
    std::unique_ptr<TQuote> window = TQuote::Create();
    QuoteSettingsFile = settings.Path();
    QuoteTitle = quote.caption;
    QuoteCode = quote.code;
    window->SetCaptions(quote.waitMsg, quote.okButton, quote.onlyOnceText);
    window->SetOnlyOnce(settings.ReadBool(section, "OnlyOnceActive", false));
    Quote = window.release();
    Quote->Start();
}

void FreeQuoteWindow() {
    TQuote::Dispose(std::unique_ptr<TQuote>(std::exchange(Quote, nullptr)));
    QuoteSettingsFile.clear();
    QuoteTitle.clear();
    QuoteCode.clear();
    UnregisterQuoteWindowClasses();
}

} // namespace brimlore
