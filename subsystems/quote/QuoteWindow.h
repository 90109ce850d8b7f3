// The quote window TQuote: created hidden at start-up, it polls once a second until the IDE is
// ready (as the check its creator hands it says), then gets its calendar icon and starts the
// probe of the quote host on a worker thread; the IDE goes on meanwhile. When the host answers,
// the window loads its page and runs modally over the whole IDE.
#pragma once

#include "BrowserHost.h"
#include "QuoteProbe.h"
#include "base/DialogWindow.h"
#include "base/Module.h"
#include "base/PlainWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimlore {

// Timers of the window.
inline constexpr UINT_PTR kTimerRun = 1; // start-up poll
inline constexpr UINT_PTR kTimer1 = 2;   // hides the wait panel
inline constexpr UINT kTimerIntervalMs = 1000;

// Modal results.
inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2; // the close box
inline constexpr int kResultAbort = 3;  // Esc

// The layout in client pixels.
inline constexpr SIZE kQuoteClientSize{330, 221};
struct ControlPlace {
    int id;
    int left, top, width, height;
};
extern const ControlPlace kQuoteLayout[4];

// Gives back the window classes of the quote window; once no quote window is left.
void UnregisterQuoteWindowClasses();

// The caption a new page title gives the window: the title in the system code page, unless
// its first five characters are "about" in any letter case (the browser's own blank pages).
std::optional<std::string> CaptionForTitle(const std::wstring& title);

// The container of WebBrowser1: a plain child window that hands the focus on to the browser.
class BrowserContainer final : public PlainWindow {
  public:
    BrowserContainer() : PlainWindow("quote browser container procedure") {}
    // Makes the container child `id` of `parent`, after its other children in tab and stacking
    // order; false when it cannot be made.
    bool Create(HWND parent, int id);

  private:
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT OnSetFocus(WPARAM, LPARAM);
};

class TQuote final : public DialogWindow {
  public:
    // The window, hidden, from the dialog template in `resources`; its start-up waits until
    // `ideReady` answers true. Fails with an AddinError when the window cannot be made.
    static std::unique_ptr<TQuote> Create(HMODULE resources, std::function<bool()> ideReady);
    ~TQuote() override;

    void SetCaptions(const std::string& waitMsg, const std::string& okButton,
                     const std::string& onlyOnceText);
    // The page: its title ("Caption") and the quote snippet ("Code"); and the settings file
    // where hiding the window stores the check box ("" stores nothing).
    void SetPage(const std::string& title, const std::string& code,
                 const std::string& settingsFile);
    void SetOnlyOnce(bool checked);
    // Enables TimerRun, whose first tick comes after `firstTickMs` (0: at once, from the
    // message loop), each later one a second after the one before.
    void Start(UINT firstTickMs = kTimerIntervalMs);

    // Frees the window. Inside its start-up tick (page load or modal run) the window closes at
    // once and the object goes when the tick has returned.
    static void Dispose(std::unique_ptr<TQuote> quote);

  private:
    TQuote(HMODULE resources, std::function<bool()> ideReady)
        : DialogWindow("TQuote window procedure"), resources_(resources),
          ideReady_(std::move(ideReady)) {}
    std::optional<LRESULT> HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // The message map's handlers (HandleMessage lists which message each answers).
    INT_PTR OnInitDialog(WPARAM, LPARAM);
    INT_PTR OnTimer(WPARAM timer, LPARAM); // may delete the window
    INT_PTR OnCommand(WPARAM wp, LPARAM);
    INT_PTR OnClose(WPARAM, LPARAM);
    INT_PTR OnShowWindow(WPARAM shown, LPARAM status);
    INT_PTR OnCtlColor(WPARAM dc, LPARAM);
    INT_PTR OnFocusBrowser(WPARAM, LPARAM);
    INT_PTR OnProbeAnswered(WPARAM, LPARAM); // may delete the window
    INT_PTR OnDestroy(WPARAM, LPARAM);
    // Runs one step of the start-up (a tick, the probe's answer); the window may be freed
    // inside it, and then goes when it returns.
    template <typename Step> void StartUpStep(Step step);

    void TimerRunTimer();
    // The probe's answer has come: the page and the modal run, or nothing.
    void ProbeAnswered();
    void Timer1Timer();
    void FormKeyPress(char& key);
    void FormHide();
    void WebBrowser1TitleChange(const std::wstring& text);

    void AttachToIde();
    void MakeBrowser();
    std::string FontName() const;
    int FontSize() const;
    int ShowModal();
    bool PreviewMessage(MSG& msg);
    void DisableIdeWindows();
    void EnableIdeWindows();
    void CloseWindow();

    HMODULE resources_;
    std::function<bool()> ideReady_;
    std::string title_, code_, settingsFile_;
    BrowserContainer container_;  // WebBrowser1's window
    ComPtr<BrowserHost> browser_; // WebBrowser1
    UniqueIcon icon_;
    std::shared_ptr<QuoteProbe> probe_; // while the probe runs
    std::vector<HWND> disabled_;        // the IDE's windows while the modal run lasts
    int modalResult_ = 0;
    bool inModal_ = false;
    int busy_ = 0;              // depth of start-up steps running
    bool freeWhenIdle_ = false; // Dispose came while a tick was running
};

} // namespace brimlore
