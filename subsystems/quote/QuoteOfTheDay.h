// The quote of the day shown at IDE start.
#pragma once

#include "subsystems/settings/SettingsFile.h"

#include <windows.h>
#include <functional>
#include <memory>
#include <string>

namespace brimlore {

class TQuote;

// Reads and completes section "QuoteOfTheDay" and, under its on/off and once-a-day rules,
// creates the quote window from the template in `resources`; the window waits until `ideReady`
// answers true before it shows. Empty when no window is due.
std::unique_ptr<TQuote> StartQuoteOfTheDay(SettingsFile& settings, HMODULE resources,
                                           std::function<bool()> ideReady);
// Frees a quote window that StartQuoteOfTheDay made (nothing for an empty one).
void FreeQuoteWindow(std::unique_ptr<TQuote> window);

// A day as "LastDate" holds it: "mm/dd/yyyy" with literal slashes, whatever the locale.
std::string QuoteDate(const SYSTEMTIME& day);

} // namespace brimlore
