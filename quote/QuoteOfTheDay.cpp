/*
 * Starting only reads the quote settings; freeing the window does nothing.
 */
#include "QuoteOfTheDay.h"
#include "../settings/Sections.h"

namespace brimlore {

void StartQuoteOfTheDay(SettingsFile& settings) { ReadQuoteSettings(settings); }

void FreeQuoteWindow() {}

} // namespace brimlore
