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

// The quote window of one start, from the start on. The window itself is made at the first tick
// of its start-up poll, a second after the start, so that the IDE's start does not wait for its
// making (nor its unloading, when it comes sooner, for its freeing); from that tick on the window
// polls on its own. Main thread only.
class QuoteOfTheDay {
  public:
    QuoteOfTheDay(const QuoteSettings& quote, std::string settingsFile, HMODULE resources,
                  std::function<bool()> ideReady);
    // Frees the window, or ends the wait for the first tick; nothing of it runs afterwards.
    ~QuoteOfTheDay();
    QuoteOfTheDay(const QuoteOfTheDay&) = delete;
    QuoteOfTheDay& operator=(const QuoteOfTheDay&) = delete;

    // The window once the first tick has made it; nullptr before, or when it could not be made.
    TQuote* Window() const { return window_.get(); }

  private:
    static void CALLBACK FirstTick(HWND, UINT, UINT_PTR timer, DWORD);
    void MakeWindow();

    const QuoteSettings quote_;
    const std::string settingsFile_;
    const HMODULE resources_;
    std::function<bool()> ideReady_;
    UINT_PTR timer_ = 0; // until the first tick
    std::unique_ptr<TQuote> window_;
};

// Under the on/off and once-a-day rules of `quote` (section "QuoteOfTheDay" as ReadQuoteSettings
// read and completed it), starts the quote window from the template in `resources`; once it is
// started, today goes to "LastDate". The window waits until `ideReady` answers true before it
// shows. Empty when no window is due; fails with an AddinError when none can be started.
std::unique_ptr<QuoteOfTheDay> StartQuoteOfTheDay(const QuoteSettings& quote,
                                                  SettingsFile& settings, HMODULE resources,
                                                  std::function<bool()> ideReady);
// Frees what StartQuoteOfTheDay started (nothing for an empty one).
void FreeQuoteWindow(std::unique_ptr<QuoteOfTheDay> quote);

// A day as "LastDate" holds it: "mm/dd/yyyy" with literal slashes, whatever the locale.
std::string QuoteDate(const SYSTEMTIME& day);

} // namespace brimlore
