// The quote of the day shown at IDE start.
#pragma once

#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"

#include <windows.h>
#include <functional>
#include <memory>
#include <string>

namespace brimlore {

class TQuote;

// Under the on/off and once-a-day rules of `quote` (section "QuoteOfTheDay" as ReadQuoteSettings
// read and completed it), creates the quote window from the template in `resources`; once the
// window is made, today goes to "LastDate". The window waits until `ideReady` answers true before
// it shows. Empty when no window is due.
std::unique_ptr<TQuote> StartQuoteOfTheDay(const QuoteSettings& quote, SettingsFile& settings,
                                           HMODULE resources, std::function<bool()> ideReady);
// Frees a quote window that StartQuoteOfTheDay made (nothing for an empty one).
void FreeQuoteWindow(std::unique_ptr<TQuote> window);

// A day as "LastDate" holds it: "mm/dd/yyyy" with literal slashes, whatever the locale.
std::string QuoteDate(const SYSTEMTIME& day);

} // namespace brimlore
