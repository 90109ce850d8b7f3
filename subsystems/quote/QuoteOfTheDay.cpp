#include "QuoteOfTheDay.h"
#include "QuoteWindow.h"
#include "subsystems/settings/Sections.h"

#include <cstdio>
#include <utility>

namespace brimlore {

std::string QuoteDate(const SYSTEMTIME& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", day.wMonth, day.wDay, day.wYear);
    return text;
}

std::unique_ptr<TQuote> StartQuoteOfTheDay(SettingsFile& settings, HMODULE resources,
                                           std::function<bool()> ideReady) {
    const char* section = "QuoteOfTheDay";
    QuoteSettings quote = ReadQuoteSettings(settings); // the five texts, completed
    if (!quote.active) return nullptr;

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::string today = QuoteDate(now);
    if (quote.onlyOnceActive && quote.lastDate == today) return nullptr; // shown today already
    settings.WriteString(section, "LastDate", today);

    std::unique_ptr<TQuote> window = TQuote::Create(resources, std::move(ideReady));
    window->SetPage(quote.caption, quote.code, settings.Path());
    window->SetCaptions(quote.waitMsg, quote.okButton, quote.onlyOnceText);
    window->SetOnlyOnce(settings.ReadBool(section, "OnlyOnceActive", false));
    window->Start();
    return window;
}

void FreeQuoteWindow(std::unique_ptr<TQuote> window) {
    TQuote::Dispose(std::move(window));
    UnregisterQuoteWindowClasses();
}

} // namespace brimlore
