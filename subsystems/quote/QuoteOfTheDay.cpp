#include "QuoteOfTheDay.h"
#include "QuoteWindow.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "subsystems/settings/Sections.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace brimlore {

namespace {

// The quotes waiting for their first tick, by their thread timer (whose procedure gets no
// context).
std::vector<std::pair<UINT_PTR, QuoteOfTheDay*>> waiting;

} // namespace

std::string QuoteDate(const SYSTEMTIME& day) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", day.wMonth, day.wDay, day.wYear);
    return text;
}

QuoteOfTheDay::QuoteOfTheDay(const QuoteSettings& quote, std::string settingsFile,
                             HMODULE resources, std::function<bool()> ideReady)
    : quote_(quote), settingsFile_(std::move(settingsFile)), resources_(resources),
      ideReady_(std::move(ideReady)) {
    timer_ = ::SetTimer(nullptr, 0, kTimerIntervalMs, FirstTick);
    if (!timer_) throw AddinError("cannot start the quote window");
    waiting.emplace_back(timer_, this);
}

QuoteOfTheDay::~QuoteOfTheDay() {
    if (timer_) {
        ::KillTimer(nullptr, timer_);
        std::erase_if(waiting, [this](const auto& entry) { return entry.second == this; });
    }
    TQuote::Dispose(std::move(window_));
}

void CALLBACK QuoteOfTheDay::FirstTick(HWND, UINT, UINT_PTR timer, DWORD) {
    try {
        ::KillTimer(nullptr, timer);
        auto entry = std::find_if(waiting.begin(), waiting.end(),
                                  [timer](const auto& e) { return e.first == timer; });
        if (entry == waiting.end()) return;
        QuoteOfTheDay* self = entry->second;
        waiting.erase(entry);
        self->timer_ = 0;
        self->MakeWindow();
    } catch (...) {
        TraceCaughtException("QuoteOfTheDay first tick");
        // A window that cannot be made is never shown in this IDE run.
    }
}

void QuoteOfTheDay::MakeWindow() {
    window_ = TQuote::Create(resources_, ideReady_);
    window_->SetPage(quote_.caption, quote_.code, settingsFile_);
    window_->SetCaptions(quote_.waitMsg, quote_.okButton, quote_.onlyOnceText);
    window_->SetOnlyOnce(quote_.onlyOnceActive);
    window_->Start(0); // this is the poll's first tick: the window's own follows at once
}

std::unique_ptr<QuoteOfTheDay> StartQuoteOfTheDay(const QuoteSettings& quote,
                                                  SettingsFile& settings, HMODULE resources,
                                                  std::function<bool()> ideReady) {
    if (!quote.active) return nullptr;

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::string today = QuoteDate(now);
    if (quote.onlyOnceActive && quote.lastDate == today) return nullptr; // shown today already

    auto started =
        std::make_unique<QuoteOfTheDay>(quote, settings.Path(), resources, std::move(ideReady));
    // Only a window that is started uses up the day; a failure here leaves it to the next start.
    // A day that is stored already is not written again: a start that changes nothing in the
    // file does not wait for the file to reach the disk.
    if (quote.lastDate != today) settings.WriteString("QuoteOfTheDay", "LastDate", today);
    return started;
}

void FreeQuoteWindow(std::unique_ptr<QuoteOfTheDay> quote) {
    quote.reset();
    UnregisterQuoteWindowClasses();
}

} // namespace brimlore
