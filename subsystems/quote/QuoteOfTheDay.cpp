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

std::unique_ptr<TQuote> StartQuoteOfTheDay(const QuoteSettings& quote, SettingsFile& settings,
                                           HMODULE resources, std::function<bool()> ideReady) {
    if (!quote.active) return nullptr;

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::string today = QuoteDate(now);
    if (quote.onlyOnceActive && quote.lastDate == today) return nullptr; // shown today already

    std::unique_ptr<TQuote> window = TQuote::Create(resources, std::move(ideReady));
    window->SetPage(quote.caption, quote.code, settings.Path());
    window->SetCaptions(quote.waitMsg, quote.okButton, quote.onlyOnceText);
    window->SetOnlyOnce(quote.onlyOnceActive);
    // Only a window that exists uses up the day; a failure here leaves it to the next start.
    // A day that is stored already is not written again: a start that changes nothing in the
    // file does not wait for the file to reach the disk.
    if (quote.lastDate != today) settings.WriteString("QuoteOfTheDay", "LastDate", today);
    window->Start();
    return window;
}

void FreeQuoteWindow(std::unique_ptr<TQuote> window) {
    TQuote::Dispose(std::move(window));
    UnregisterQuoteWindowClasses();
}

} // namespace brimlore
