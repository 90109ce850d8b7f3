// The quote of the day shown at IDE start.
#pragma once

#include "subsystems/settings/SettingsFile.h"

#include <string>
#include <windows.h>

namespace brimlore {

// Reads and completes section "QuoteOfTheDay" and, under its on/off and once-a-day rules,
// creates the quote window, which waits for the IDE to be ready before it shows.
void StartQuoteOfTheDay(SettingsFile& settings);
// Frees the quote window, if one was created.
void FreeQuoteWindow();

// A day as "LastDate" holds it: "mm/dd/yyyy" with literal slashes, whatever the locale.
std::string QuoteDate(const SYSTEMTIME& day);

} // namespace brimlore
