#include "QuoteWindow.h"
#include "CalendarIcon.h"
#include "QuotePage.h"
#include "QuoteProbe.h"
#include "base/Diagnostics.h"
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/WindowClass.h"
#include "base/WindowReport.h"
#include "ideapi/ToolsApi.h"
#include "resources/resource.h"
#include "subsystems/settings/SettingsFile.h"

#include <cstdlib>

namespace brimlore {

const ControlPlace kQuoteLayout[4] = {
    {IDC_QUOTE_BROWSER, 8, 8, 313, 177}, // WebBrowser1
    {IDC_QUOTE_CHECK, 8, 192, 233, 17},  // CheckBox1
    {IDC_QUOTE_OK, 248, 192, 75, 25},    // BitBtn1
    {IDC_QUOTE_PANEL, 8, 8, 313, 177},   // Panel1, over the browser
};

namespace {

constexpr char kWindowClass[] = "TQuote";
constexpr char kBrowserClass[] = "BrimloreQuoteBrowser";
// Posted by the browser's container to the window when it gets the focus.
constexpr UINT WM_QUOTE_FOCUS_BROWSER = kQuoteFocusBrowser;
// Posted by the probe's worker when the probe has ended.
constexpr UINT WM_QUOTE_PROBE_ANSWERED = kQuoteProbeAnswered;

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return "";
    int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                              nullptr, nullptr);
    return out;
}

// The window's own class (a dialog class named like the form) and the browser's container.
void RegisterWindowClasses() {
    const WindowClass classes[] = {
        {.name = kWindowClass,
         .procedure = ::DefDlgProcA,
         .module = AddinModule(),
         .extraBytes = DLGWINDOWEXTRA},
        {.name = kBrowserClass, .procedure = PlainWindow::WindowProc, .module = AddinModule()},
    };
    for (const WindowClass& c : classes)
        if (!RegisterWindowClass(c)) throw AddinError("cannot register the quote window's classes");
}

// The IDE's main window among this thread's windows, or nullptr.
HWND IdeMainWindow() {
    struct Search {
        static BOOL CALLBACK Proc(HWND hwnd, LPARAM lp) {
            char cls[64] = "";
            ::GetClassNameA(hwnd, cls, sizeof cls);
            if (lstrcmpA(cls, kIdeMainWindowClass) != 0) return TRUE;
            *reinterpret_cast<HWND*>(lp) = hwnd;
            return FALSE;
        }
    };
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), Search::Proc, reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

void UnregisterQuoteWindowClasses() {
    ::UnregisterClassA(kWindowClass, AddinModule());
    ::UnregisterClassA(kBrowserClass, AddinModule());
}

std::optional<std::string> CaptionForTitle(const std::wstring& title) {
    if (AsciiEqualNoCase(ToAnsi(title.substr(0, 5)), "about")) return std::nullopt;
    return ToAnsi(title);
}

// --- The browser's container

bool BrowserContainer::Create(HWND parent, int id) {
    return ::CreateWindowExA(0, kBrowserClass, "",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             AddinModule(), CreationParam()) != nullptr;
}

std::optional<LRESULT> BrowserContainer::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    static constexpr MessageHandler<BrowserContainer> kMessageMap[] = {
        {WM_SETFOCUS, &BrowserContainer::OnSetFocus},
    };
    return Dispatch(*this, kMessageMap, msg, wp, lp);
}

LRESULT BrowserContainer::OnSetFocus(WPARAM, LPARAM) {
    ::PostMessageA(::GetParent(hwnd_), WM_QUOTE_FOCUS_BROWSER, 0, 0);
    return 0;
}

// --- Creation and freeing

std::unique_ptr<TQuote> TQuote::Create(HMODULE resources, std::function<bool()> ideReady) {
    RegisterWindowClasses();
    std::string_view bytes = ResourceBytes(resources, MAKEINTRESOURCEA(IDD_QUOTE), RT_DIALOG);
    auto dialog = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
    if (!dialog) throw AddinError("the quote window's template is missing");
    std::unique_ptr<TQuote> quote(new TQuote(resources, std::move(ideReady)));
    // Controls and classes come from the code's module, the template from `resources`.
    if (!::CreateDialogIndirectParamA(AddinModule(), dialog, nullptr, DialogProc,
                                      quote->CreationParam()) ||
        !quote->hwnd_ || !quote->container_.Handle())
        throw AddinError("cannot create the quote window");
    return quote;
}

TQuote::~TQuote() {
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void TQuote::Dispose(std::unique_ptr<TQuote> quote) {
    if (!quote) return;
    quote->CloseWindow();
    if (quote->busy_ > 0) {
        quote->freeWhenIdle_ = true; // the running tick deletes it when it returns
        quote.release();
    }
}

void TQuote::CloseWindow() {
    if (!hwnd_) return;
    if (inModal_) {
        modalResult_ = kResultCancel;
        EnableIdeWindows();
    }
    if (::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_HIDE); // stores the check box
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void TQuote::SetCaptions(const std::string& waitMsg, const std::string& okButton,
                         const std::string& onlyOnceText) {
    ::SetDlgItemTextA(hwnd_, IDC_QUOTE_PANEL, waitMsg.c_str());
    ::SetDlgItemTextA(hwnd_, IDC_QUOTE_OK, okButton.c_str());
    ::SetDlgItemTextA(hwnd_, IDC_QUOTE_CHECK, onlyOnceText.c_str());
}

void TQuote::SetPage(const std::string& title, const std::string& code,
                     const std::string& settingsFile) {
    title_ = title;
    code_ = code;
    settingsFile_ = settingsFile;
}

void TQuote::SetOnlyOnce(bool checked) {
    ::CheckDlgButton(hwnd_, IDC_QUOTE_CHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void TQuote::Start(UINT firstTickMs) {
    ::SetTimer(hwnd_, kTimerRun, firstTickMs, nullptr);
}

// --- Messages

std::optional<LRESULT> TQuote::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    static constexpr MessageHandler<TQuote, INT_PTR> kMessageMap[] = {
        {WM_INITDIALOG, &TQuote::OnInitDialog},
        {WM_TIMER, &TQuote::OnTimer},
        {WM_COMMAND, &TQuote::OnCommand},
        {WM_CLOSE, &TQuote::OnClose},
        {WM_SHOWWINDOW, &TQuote::OnShowWindow},
        {WM_CTLCOLORDLG, &TQuote::OnCtlColor},
        {WM_CTLCOLORSTATIC, &TQuote::OnCtlColor},
        {WM_CTLCOLORBTN, &TQuote::OnCtlColor},
        {WM_QUOTE_FOCUS_BROWSER, &TQuote::OnFocusBrowser},
        {WM_QUOTE_PROBE_ANSWERED, &TQuote::OnProbeAnswered},
        {WM_DESTROY, &TQuote::OnDestroy},
    };
    return Dispatch(*this, kMessageMap, msg, wp, lp);
}

INT_PTR TQuote::OnInitDialog(WPARAM, LPARAM) {
    if (!container_.Create(hwnd_, IDC_QUOTE_BROWSER)) return FALSE; // Create fails then
    for (const ControlPlace& p : kQuoteLayout)
        ::SetWindowPos(::GetDlgItem(hwnd_, p.id), nullptr, p.left, p.top, p.width, p.height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    SizeAndCentre(kQuoteClientSize, SWP_NOZORDER | SWP_NOACTIVATE);
    return FALSE; // the focus goes to the first control when the window is activated
}

INT_PTR TQuote::OnTimer(WPARAM timer, LPARAM) {
    if (timer == kTimer1)
        Timer1Timer();
    else if (timer == kTimerRun)
        StartUpStep([this] { TimerRunTimer(); }); // may delete this
    return TRUE;
}

INT_PTR TQuote::OnCommand(WPARAM wp, LPARAM) {
    // OK clicked, or Enter as the dialog manager reports it: a click when the focus is on OK,
    // nothing elsewhere (the window has no default button).
    bool ok = (LOWORD(wp) == IDC_QUOTE_OK && HIWORD(wp) == BN_CLICKED) ||
              (LOWORD(wp) == IDOK && ::GetFocus() == ::GetDlgItem(hwnd_, IDC_QUOTE_OK));
    if (!ok) return FALSE;
    if (inModal_) modalResult_ = kResultOk;
    return TRUE;
}

INT_PTR TQuote::OnClose(WPARAM, LPARAM) { // the close box
    if (inModal_)
        modalResult_ = kResultCancel;
    else
        ::ShowWindow(hwnd_, SW_HIDE);
    return TRUE;
}

INT_PTR TQuote::OnShowWindow(WPARAM shown, LPARAM status) {
    if (!shown && status == 0) FormHide();
    return FALSE;
}

INT_PTR TQuote::OnCtlColor(WPARAM wp, LPARAM) {
    HDC dc = reinterpret_cast<HDC>(wp);
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
}

INT_PTR TQuote::OnFocusBrowser(WPARAM, LPARAM) {
    if (browser_) browser_->Focus();
    return TRUE;
}

INT_PTR TQuote::OnProbeAnswered(WPARAM, LPARAM) {
    StartUpStep([this] { ProbeAnswered(); }); // may delete this
    return TRUE;
}

INT_PTR TQuote::OnDestroy(WPARAM, LPARAM) {
    if (probe_) probe_->Cancel(); // no answer comes after this
    probe_.reset();
    ::KillTimer(hwnd_, kTimerRun);
    ::KillTimer(hwnd_, kTimer1);
    if (browser_) browser_->Close();
    browser_.reset();
    EnableIdeWindows();
    return FALSE;
}

template <typename Step> void TQuote::StartUpStep(Step step) {
    ++busy_;
    try {
        step();
    } catch (...) {
        TraceCaughtException("TQuote start-up step");
        // A failed start-up leaves the window hidden.
    }
    if (--busy_ == 0 && freeWhenIdle_) delete this;
}

// --- The start-up tick and the events

void TQuote::TimerRunTimer() {
    ::KillTimer(hwnd_, kTimerRun);
    if (!ideReady_ || !ideReady_()) {
        ::SetTimer(hwnd_, kTimerRun, kTimerIntervalMs, nullptr);
        return;
    }
    AttachToIde();
    if (UniqueBitmap picture = MakeCalendarBitmap(resources_, TodayDay())) {
        if (UniqueIcon icon = SetCalendarIcon(hwnd_, picture.get())) icon_ = std::move(icon);
    }
    // The probe runs on its worker; the IDE's messages go on meanwhile. Without a worker the
    // window is never shown in this IDE run.
    probe_ = QuoteProbe::Start(code_, hwnd_, WM_QUOTE_PROBE_ANSWERED);
}

void TQuote::ProbeAnswered() {
    if (!probe_ || !hwnd_) return;
    bool reachable = probe_->Reachable();
    probe_.reset();
    if (!reachable) return; // never shown in this IDE run

    MakeBrowser();
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    LoadPageIntoBrowser(browser_.get(),
                        BuildQuotePage(QuotePageTemplate(), code_, title_, kColorBtnFace,
                                       kColorWindowText, FontName(), FontSize(), now));
    if (freeWhenIdle_ || !hwnd_) return; // freed while the page loaded
    ::SetTimer(hwnd_, kTimer1, kTimerIntervalMs, nullptr);
    ShowModal();
}

void TQuote::Timer1Timer() {
    ::KillTimer(hwnd_, kTimer1);
    ::ShowWindow(::GetDlgItem(hwnd_, IDC_QUOTE_PANEL), SW_HIDE);
}

void TQuote::FormKeyPress(char& key) {
    if (key == 27) modalResult_ = kResultAbort;
}

void TQuote::FormHide() {
    if (settingsFile_.empty()) return;
    SettingsFile settings(settingsFile_);
    settings.WriteBool("QuoteOfTheDay", "OnlyOnceActive",
                       ::IsDlgButtonChecked(hwnd_, IDC_QUOTE_CHECK) == BST_CHECKED);
}

void TQuote::WebBrowser1TitleChange(const std::wstring& text) {
    if (!hwnd_) return;
    if (std::optional<std::string> caption = CaptionForTitle(text))
        ::SetWindowTextA(hwnd_, caption->c_str());
}

// --- Helpers of the tick

// The window was created before the IDE's main window existed; from now on it belongs to it.
void TQuote::AttachToIde() {
    if (HWND main = IdeMainWindow())
        ::SetWindowLongPtrA(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(main));
}

void TQuote::MakeBrowser() {
    if (browser_) return;
    browser_ =
        BrowserHost::Create(::GetDlgItem(hwnd_, IDC_QUOTE_BROWSER),
                            [this](const std::wstring& title) { WebBrowser1TitleChange(title); });
}

std::string TQuote::FontName() const {
    LOGFONTA font{};
    auto handle = reinterpret_cast<HFONT>(::SendMessageA(hwnd_, WM_GETFONT, 0, 0));
    if (!handle || !::GetObjectA(handle, sizeof font, &font)) return "Tahoma";
    return font.lfFaceName;
}

int TQuote::FontSize() const {
    LOGFONTA font{};
    auto handle = reinterpret_cast<HFONT>(::SendMessageA(hwnd_, WM_GETFONT, 0, 0));
    if (!handle || !::GetObjectA(handle, sizeof font, &font)) return 8;
    WindowDc screen(nullptr);
    int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    return ::MulDiv(std::abs(font.lfHeight), 72, dpi > 0 ? dpi : 96);
}

// --- The modal run

int TQuote::ShowModal() {
    HWND previous = ::GetActiveWindow();
    DisableIdeWindows();
    ::ShowWindow(hwnd_, SW_SHOW);
    ::SetForegroundWindow(hwnd_);
    modalResult_ = 0;
    inModal_ = true;
    MSG msg;
    while (modalResult_ == 0 && hwnd_ && !freeWhenIdle_) {
        BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) { // the IDE is closing: end the run and leave the request to its loop
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (PreviewMessage(msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    inModal_ = false;
    int result = modalResult_;
    if (!hwnd_ || freeWhenIdle_) return result; // closed from outside while it ran
    // The IDE first, so that activation goes back to it when the window hides.
    EnableIdeWindows();
    ::ShowWindow(hwnd_, SW_HIDE); // FormHide
    if (previous && ::IsWindow(previous) && previous != hwnd_) ::SetActiveWindow(previous);
    return result;
}

// Keys for the window first (KeyPreview), then for the browser, then the dialog keys.
bool TQuote::PreviewMessage(MSG& msg) {
    if (!hwnd_ || (msg.hwnd != hwnd_ && !::IsChild(hwnd_, msg.hwnd))) return false;
    if (msg.message == WM_CHAR) {
        char key = static_cast<char>(msg.wParam);
        FormKeyPress(key);
        if (key == 0) return true;
        msg.wParam = static_cast<unsigned char>(key);
    }
    // Esc stays away from the browser and the dialog manager (which would make it a cancel
    // command): translated, it reaches FormKeyPress as a character.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) return false;
    HWND container = ::GetDlgItem(hwnd_, IDC_QUOTE_BROWSER);
    bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
    if (key && browser_ && (msg.hwnd == container || ::IsChild(container, msg.hwnd)) &&
        browser_->TranslateKey(msg))
        return true;
    return ::IsDialogMessageA(hwnd_, &msg) != FALSE;
}

// Like a modal form: every enabled, visible top-level window of the thread but this one.
void TQuote::DisableIdeWindows() {
    struct Collect {
        HWND self;
        std::vector<HWND>* list;
        static BOOL CALLBACK Proc(HWND hwnd, LPARAM lp) {
            auto c = reinterpret_cast<Collect*>(lp);
            if (hwnd != c->self && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd))
                c->list->push_back(hwnd);
            return TRUE;
        }
    } collect{hwnd_, &disabled_};
    ::EnumThreadWindows(::GetCurrentThreadId(), Collect::Proc, reinterpret_cast<LPARAM>(&collect));
    for (HWND hwnd : disabled_)
        ::EnableWindow(hwnd, FALSE);
}

void TQuote::EnableIdeWindows() {
    for (HWND hwnd : std::exchange(disabled_, {}))
        if (::IsWindow(hwnd)) ::EnableWindow(hwnd, TRUE);
}

} // namespace brimlore
