// The quote window: its layout from brimlore.dll's template, its timers and modal run in
// process, and the whole start-up end to end through the IDE in script mode (once-a-day rule,
// "LastDate", splash screen, closing by OK, Esc and the close box). The quote host is always
// 127.0.0.1; port 80 there is listened on only inside the test's own network namespace.
#include "subsystems/quote/QuoteWindow.h"
#include "addin/IdeAdapter.h"
#include "base/WindowReport.h"
#include "resources/resource.h"
#include "subsystems/quote/QuoteOfTheDay.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using namespace brimlore;
using namespace quote_test;

namespace {

// Returns the control's rectangle in the parent's client coordinates, the system the layout cases
// are written in. GetWindowRect answers in screen coordinates, and mapping from nullptr with a
// count of 2 converts both corners at once. If no control has the id, r stays zero before the
// mapping and comes out with no width, so it equals none of the expected rectangles.
RECT ChildRect(HWND parent, int id) {
    RECT r{};
    HWND child = ::GetDlgItem(parent, id);
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Gives an empty string when the window has no text or the call fails, because the buffer starts
// empty. Text beyond 255 characters is cut.
std::string Text(HWND hwnd) {
    char text[256] = "";
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

// The fallback "<absent>" tells a missing key from one stored with an empty value, which would
// come back as "". The tests compare with it to prove that a key was not written.
std::string ReadKey(const std::string& file, const char* section, const char* key) {
    char value[1024];
    ::GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value, file.c_str());
    return value;
}

// A stand-in for the IDE's main window inside this process.
HWND MakeMainWindow() {
    // Registering the class a second time in one process fails harmlessly, since the earlier
    // registration with the same procedure serves; the result is therefore not checked.
    // QuoteWindowReady below registers the same class name in this way too.
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "TAppBuilder";
    ::RegisterClassA(&wc);
    return ::CreateWindowExA(0, "TAppBuilder", "IDE", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                             300, nullptr, nullptr, wc.hInstance, nullptr);
}

} // namespace

// The quote window as it is created, hidden, from brimlore.dll's template.
class QuoteWindowLayout : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use w_ and quote_
    // unchecked. They never call Start, so the window stays as Create leaves it and IsIdeReady is
    // passed just because Create asks for it.
    void SetUp() override {
        ASSERT_TRUE(dll_.module);
        quote_ = TQuote::Create(dll_.module, IsIdeReady);
        ASSERT_TRUE(quote_);
        w_ = quote_->Handle();
        ASSERT_TRUE(w_);
    }
    HWND Child(int id) const { return ::GetDlgItem(w_, id); }

    // Declared before quote_ and so destroyed after it: the module object outlives the window that
    // was created from its template.
    AddinResources dll_;
    std::unique_ptr<TQuote> quote_;
    HWND w_ = nullptr;
};

TEST_F(QuoteWindowLayout, FrameIsAFixedDialogOf330By221CentredAndHidden) {
    char cls[32] = "";
    ::GetClassNameA(w_, cls, sizeof cls);
    EXPECT_STREQ(cls, "TQuote");
    EXPECT_EQ(Text(w_), "...");
    EXPECT_FALSE(::IsWindowVisible(w_)); // created hidden
    LONG style = ::GetWindowLongA(w_, GWL_STYLE);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared
    // with the whole constant. A plain bit test would already pass for a window that has a border
    // and no title bar.
    EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU));
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    RECT client{};
    ::GetClientRect(w_, &client);
    EXPECT_EQ(client.right, 330);
    EXPECT_EQ(client.bottom, 221);
    RECT frame{};
    ::GetWindowRect(w_, &frame);
    // The tolerance of 1 takes up integer division. A frame 337 wide on a screen of 1024 starts at
    // 343 and ends at 680, which gives a middle of 511 against 512 for the screen.
    EXPECT_NEAR((frame.left + frame.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((frame.top + frame.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST_F(QuoteWindowLayout, ControlsSitWhereTheFormPutsThem) {
    struct Case {
        const char* name;
        int id;
        // Right and bottom are exclusive, as in any RECT: the browser is 321 - 8 = 313 wide and
        // 185 - 8 = 177 high. The wait panel has the same rectangle, so which of the two is seen
        // depends on the stacking order and on the panel being hidden.
        RECT at; // left, top, right, bottom in the client area
    } cases[] = {
        {"browser", IDC_QUOTE_BROWSER, {8, 8, 321, 185}},
        {"wait panel, over the browser", IDC_QUOTE_PANEL, {8, 8, 321, 185}},
        {"check box", IDC_QUOTE_CHECK, {8, 192, 241, 209}},
        {"OK", IDC_QUOTE_OK, {248, 192, 323, 217}},
    };
    for (const Case& c : cases) {
        const RECT r = ChildRect(w_, c.id);
        EXPECT_TRUE(::EqualRect(&r, &c.at))
            << c.name << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(QuoteWindowLayout, WindowAndControlsUseTahomaOf8Points) {
    WindowDc screen(nullptr);
    const int dpi = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    auto font = reinterpret_cast<HFONT>(::SendMessageA(w_, WM_GETFONT, 0, 0));
    LOGFONTA lf{};
    ASSERT_TRUE(font && ::GetObjectA(font, sizeof lf, &lf));
    EXPECT_STREQ(lf.lfFaceName, "Tahoma");
    // A negative height asks for the character height without internal leading, which is how point
    // sizes are turned into pixels. At 96 dpi, 8 points are 8 * 96 / 72 = 10.67, rounded by MulDiv
    // to 11, so lfHeight is -11.
    EXPECT_EQ(lf.lfHeight, -::MulDiv(8, dpi, 72));
    // Compares the font handle itself and not its description: the controls must share the
    // window's own font object.
    for (int id : {IDC_QUOTE_OK, IDC_QUOTE_CHECK, IDC_QUOTE_PANEL})
        EXPECT_EQ(::SendDlgItemMessageA(w_, id, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
}

TEST_F(QuoteWindowLayout, TabOrderIsOkCheckBoxBrowserWithThePanelBehindTheBrowser) {
    HWND ok = Child(IDC_QUOTE_OK), check = Child(IDC_QUOTE_CHECK);
    HWND browser = Child(IDC_QUOTE_BROWSER), panel = Child(IDC_QUOTE_PANEL);
    // The three steps close a ring, browser to OK to check box and back to the browser, because
    // GetNextDlgTabItem wraps round at the end. Nothing else can stand in that ring, and the panel
    // is kept out by having no WS_TABSTOP.
    EXPECT_EQ(::GetNextDlgTabItem(w_, browser, FALSE), ok);
    EXPECT_EQ(::GetNextDlgTabItem(w_, ok, FALSE), check);
    EXPECT_EQ(::GetNextDlgTabItem(w_, check, FALSE), browser);
    const LONG panelStyle = ::GetWindowLongA(panel, GWL_STYLE);
    EXPECT_FALSE(panelStyle & WS_TABSTOP);
    EXPECT_TRUE(panelStyle & WS_VISIBLE);
    EXPECT_TRUE(panelStyle & SS_CENTER);
    // GW_CHILD gives the topmost child and GW_HWNDNEXT goes downwards, so the flag is set just
    // when the panel is met before the browser. The panel must be the upper one of the two, or it
    // could not cover the browser while both fill the same rectangle.
    bool panelFirst = false;
    for (HWND c = ::GetWindow(w_, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (c == panel) panelFirst = true;
        if (c == browser) break;
    }
    EXPECT_TRUE(panelFirst) << "the panel lies behind the browser";
}

TEST_F(QuoteWindowLayout, TheBrowsersContainerHandsItsFocusOnToTheWindow) {
    HWND browser = Child(IDC_QUOTE_BROWSER);
    ASSERT_TRUE(browser);
    char cls[32] = "";
    ::GetClassNameA(browser, cls, sizeof cls);
    EXPECT_STREQ(cls, "BrimloreQuoteBrowser");
    MSG msg;
    // Empties the queue of this one message first. One left from the window's creation would
    // satisfy the check below without the container having done anything.
    while (::PeekMessageA(&msg, w_, kQuoteFocusBrowser, kQuoteFocusBrowser, PM_REMOVE)) {
    }
    // Sending WM_SETFOCUS straight to the container runs its procedure without moving the real
    // focus, so the test does not depend on which window is active. The container passes the news
    // on by posting, which is why it is looked for in the queue afterwards.
    EXPECT_EQ(::SendMessageA(browser, WM_SETFOCUS, 0, 0), 0);
    EXPECT_TRUE(::PeekMessageA(&msg, w_, kQuoteFocusBrowser, kQuoteFocusBrowser, PM_REMOVE))
        << "the window hears of the container's focus";
    // Other messages are the default procedure's.
    EXPECT_TRUE(::SetWindowTextA(browser, "container"));
    EXPECT_EQ(Text(browser), "container");
}

TEST_F(QuoteWindowLayout, TextIsWindowTextOnButtonFace) {
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    // The test plays the part of the static control that is about to paint. The window's answer
    // has two halves: the returned brush for the background, and the text colour, which it sets in
    // the device context that came with the message. GetSysColorBrush hands out the system's own
    // cached brush, so the handles can be compared.
    LRESULT brush = ::SendMessageA(w_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.get()),
                                   reinterpret_cast<LPARAM>(Child(IDC_QUOTE_PANEL)));
    EXPECT_EQ(brush, reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE)));
    EXPECT_EQ(::GetTextColor(dc.get()), ::GetSysColor(COLOR_WINDOWTEXT));
}

TEST_F(QuoteWindowLayout, CaptionsAndTheCheckBoxAreSetFromOutside) {
    quote_->SetCaptions("one moment", "Fine", "only once a day");
    quote_->SetOnlyOnce(true);
    EXPECT_EQ(Text(Child(IDC_QUOTE_PANEL)), "one moment");
    EXPECT_EQ(Text(Child(IDC_QUOTE_OK)), "Fine");
    EXPECT_EQ(Text(Child(IDC_QUOTE_CHECK)), "only once a day");
    EXPECT_EQ(::IsDlgButtonChecked(w_, IDC_QUOTE_CHECK), BST_CHECKED);
    // Switched off again after being on, so that both directions are seen to reach the control.
    quote_->SetOnlyOnce(false);
    EXPECT_EQ(::IsDlgButtonChecked(w_, IDC_QUOTE_CHECK), BST_UNCHECKED);
}

TEST(QuoteWindowReady, NeedsTheMainWindowAndNoSplashScreen) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    // Both classes must exist before the lambda below can create windows of them. The windows are
    // made without WS_VISIBLE, so the readiness check has to find hidden windows as well.
    for (const char* name : {"TAppBuilder", "TForm"}) {
        wc.lpszClassName = name;
        ::RegisterClassA(&wc);
    }
    auto make = [&](const char* cls, const char* title) {
        return ::CreateWindowExA(0, cls, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    };
    // Expects that no TAppBuilder window is left in the session. From here the steps go: nothing,
    // splash alone, splash with main window, main window with another form, that form alone. Just
    // the fourth is ready.
    EXPECT_FALSE(IsIdeReady());
    HWND splash = make("TForm", "SplashScreen");
    EXPECT_FALSE(IsIdeReady()) << "a splash screen alone";
    HWND main = make("TAppBuilder", "any title");
    EXPECT_FALSE(IsIdeReady()) << "the splash screen is still there";
    // Of the same class as the splash screen but with another title, so the readiness check must
    // look at the title too and not refuse on the class TForm alone.
    HWND otherForm = make("TForm", "Welcome");
    ::DestroyWindow(splash);
    EXPECT_TRUE(IsIdeReady()) << "hidden main window, other forms";
    ::DestroyWindow(main);
    EXPECT_FALSE(IsIdeReady()) << "no main window";
    ::DestroyWindow(otherForm);
}

// The start-up tick, the wait panel and the modal run inside this process; a thread timer
// watches from within the window's own message loop and closes it with OK.
namespace {
// Shared between the test and Observe through a global, because a timer callback receives no
// pointer of its own. A time of 0 means that the event has not been seen yet. The test resets the
// whole record before it creates its windows.
struct Watch {
    HWND quote = nullptr, main = nullptr;
    DWORD shownAt = 0, panelGoneAt = 0;
    bool mainDisabledWhileShown = false, ownedByMain = false, hasIcon = false, closed = false;
} watch;

// Called by DispatchMessage, so it keeps running inside the modal loop, while the test's own
// pumping is stuck in a deeper call. It follows the window through its stages: shown, panel gone,
// OK clicked, hidden. Each time is noted up to one 50 ms interval late.
void CALLBACK Observe(HWND, UINT, UINT_PTR, DWORD) {
    // Before the handle is known and after the closing nothing is touched, so a late tick does not
    // ask about a window that is being freed.
    if (!watch.quote || watch.closed) return;
    bool shown = ::IsWindowVisible(watch.quote);
    DWORD now = ::GetTickCount();
    // Taken at the first sight of the window, because the main window is disabled only while the
    // modal run lasts and would be found enabled afterwards.
    if (shown && !watch.shownAt) {
        watch.shownAt = now;
        watch.mainDisabledWhileShown = !::IsWindowEnabled(watch.main);
        watch.ownedByMain = ::GetWindow(watch.quote, GW_OWNER) == watch.main;
        watch.hasIcon = ::SendMessageA(watch.quote, WM_GETICON, ICON_SMALL, 0) != 0;
    }
    // IsWindowVisible is also false for a child whose parent is hidden. Without the check of
    // shownAt the panel would count as gone before the window had ever been shown.
    if (watch.shownAt && !watch.panelGoneAt &&
        !::IsWindowVisible(::GetDlgItem(watch.quote, IDC_QUOTE_PANEL)))
        watch.panelGoneAt = now;
    // The check box is clicked by a sent message and so toggles at once, while the click on OK is
    // posted and handled after this callback has returned. WM_TIMER is delivered after posted
    // messages, so OK closes the window before another tick could toggle the box back.
    if (watch.panelGoneAt && now - watch.panelGoneAt > 300 && shown) {
        ::SendDlgItemMessageA(watch.quote, IDC_QUOTE_CHECK, BM_CLICK, 0, 0);
        ::PostMessageA(::GetDlgItem(watch.quote, IDC_QUOTE_OK), BM_CLICK, 0, 0);
    }
    if (watch.shownAt && !shown) watch.closed = true;
}
} // namespace

TEST(QuoteWindowRun, ShowsWhenReadyHidesThePanelAfterASecondAndStoresTheCheckBox) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    ::OleInitialize(nullptr);
    Winsock winsock;
    // The window probes its host before it shows. Listening is enough for the connection to
    // succeed, and as nothing here accepts it, it is still pending when the test asks for it at
    // the end.
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::string ini = std::string(temp) + "quote-window-run.ini";
    ::DeleteFileA(ini.c_str());

    watch = Watch{};
    watch.main = MakeMainWindow();
    std::unique_ptr<TQuote> quote = TQuote::Create(dll.module, IsIdeReady);
    quote->SetPage("Quote of the Day",
                   "<script src=\"http://127.0.0.1/data/1qotd.js?Reload=[TimeStamp]\"></script>",
                   ini);
    watch.quote = quote->Handle();
    quote->SetCaptions("one moment", "Fine", "only once a day");
    // Without a window the timer belongs to the thread and the passed id is ignored. The returned
    // id is the one KillTimer needs.
    UINT_PTR observer = ::SetTimer(nullptr, 0, 50, Observe);
    DWORD started = ::GetTickCount();
    quote->Start();
    PumpMessagesUntil([] { return watch.closed; }, 15000);
    ::KillTimer(nullptr, observer);

    ASSERT_TRUE(watch.shownAt) << "the window never showed";
    EXPECT_LT(watch.shownAt - started, 3000u); // the first tick, once a second
    EXPECT_TRUE(watch.mainDisabledWhileShown);
    EXPECT_TRUE(watch.ownedByMain);
    EXPECT_TRUE(watch.hasIcon);
    ASSERT_TRUE(watch.panelGoneAt);
    // The panel is meant to stay for one second. Both times come from a 50 ms observer and the
    // timers themselves may run late, so 800 to 1600 ms is accepted.
    EXPECT_GE(watch.panelGoneAt - watch.shownAt, 800u);
    EXPECT_LE(watch.panelGoneAt - watch.shownAt, 1600u);
    EXPECT_TRUE(watch.closed);
    EXPECT_TRUE(::IsWindowEnabled(watch.main)) << "the IDE is enabled again";
    // The box starts unchecked, since SetOnlyOnce is not called and the file was deleted
    // beforehand. The single click of Observe is therefore what makes this "1".
    EXPECT_EQ(ReadKey(ini, "QuoteOfTheDay", "OnlyOnceActive"), "1");
    EXPECT_TRUE(port80.HasPending()) << "the probe went to 127.0.0.1:80";

    // Goes before the main window is destroyed, because destroying an owner takes its owned
    // windows with it, and before OleUninitialize, because the window hosts a browser control.
    TQuote::Dispose(std::move(quote));
    ::DestroyWindow(watch.main);
    ::DeleteFileA(ini.c_str());
    ::OleUninitialize();
}

// The start makes no window: the first tick of the start-up poll, a second later, does, and
// the window polls on from there; a start freed before that tick leaves nothing to come.
TEST(QuoteWindowStart, TheWindowIsMadeAtTheFirstTickAndNotAfterItsStartIsFreed) {
    AddinResources dll;
    ASSERT_TRUE(dll.module);
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string ini = std::string(temp) + "quote-window-start.ini";
    ::DeleteFileA(ini.c_str());
    SettingsFile settings(ini);
    QuoteSettings quote;
    quote.caption = "Quote of the Day";
    quote.code = "<script src=\"http://127.0.0.1/data/1qotd.js\"></script>";
    auto anyQuoteWindow = [] { return ::FindWindowA("TQuote", nullptr) != nullptr; };
    int asked = 0;
    // The comma expression counts the question and then answers false. The window thus never
    // shows, and `asked` tells how many ticks of the poll have passed.
    auto notReady = [&asked] { return ++asked, false; };

    const DWORD started = ::GetTickCount();
    std::unique_ptr<QuoteOfTheDay> start =
        StartQuoteOfTheDay(quote, settings, dll.module, notReady);
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->Window());
    EXPECT_FALSE(anyQuoteWindow());
    EXPECT_EQ(ReadKey(ini, "QuoteOfTheDay", "LastDate"), TodayMonthDayYear()); // the day is used up
    PumpMessagesUntil([&] { return asked > 0; }, 5000);
    ASSERT_TRUE(start->Window()) << "no window at the first tick";
    EXPECT_GE(::GetTickCount() - started, 900u);                // a second after the start
    EXPECT_FALSE(::IsWindowVisible(start->Window()->Handle())); // the IDE is not ready
    PumpMessagesUntil([&] { return asked > 1; }, 5000);
    // Exactly two: one question at the tick that made the window and one at the next. A start-up
    // timer left running beside the window's own would show up as a higher count.
    EXPECT_EQ(asked, 2) << "the window polls on by itself";
    FreeQuoteWindow(std::move(start));
    EXPECT_FALSE(anyQuoteWindow());

    std::unique_ptr<QuoteOfTheDay> early =
        StartQuoteOfTheDay(quote, settings, dll.module, notReady);
    ASSERT_TRUE(early);
    FreeQuoteWindow(std::move(early));
    asked = 0;
    // Two seconds cover more than one tick of the one-second poll, so a timer that survived the
    // freeing would have fired. The condition ends the wait early in that case; a good run waits
    // the full time.
    PumpMessagesUntil([&] { return anyQuoteWindow() || asked > 0; }, 2000);
    EXPECT_FALSE(anyQuoteWindow());
    EXPECT_EQ(asked, 0);
    ::DeleteFileA(ini.c_str());
}

// --- End to end: the IDE in script mode with a prepared settings file.

class QuoteStart : public ::testing::Test {
  protected:
    // Cleared on both sides, so that neither a test that was aborted earlier nor this one hands
    // its settings on.
    void SetUp() override { RemoveSettingsFolders(); }
    void TearDown() override { RemoveSettingsFolders(); }

    std::string File() const { return SettingsFolder() + "Brimlore.ini"; }

    // A settings file whose quote host is 127.0.0.1 and that downloads no icons; `quote` adds
    // lines to section "QuoteOfTheDay", `texts` false leaves its five texts out.
    void Prepare(const std::string& quote, bool texts = true) {
        // "QuoteOfTheDay" is the last section on purpose: whatever is appended after it, the texts
        // and then the caller's lines, falls into it. Language=0 keeps the default texts English
        // whatever locale the test runs in.
        std::string text =
            "[Brimlore]\r\nLoadFavicon=0\r\nLanguage=0\r\n[QuoteOfTheDay]\r\n"
            "Code=<script "
            "src=\"http://127.0.0.1/data/1qotd.js?Reload=[TimeStamp]\"></script>\r\n";
        if (texts)
            text += "Caption=Quote of the Day\r\nWaitMsg=one moment\r\nOkButton=Fine\r\n"
                    "OnlyOnceText=only once a day\r\n";
        WriteSettingsFile(text + quote);
    }
    std::string Key(const char* key) const { return ReadKey(File(), "QuoteOfTheDay", key); }

    // The `windows` listings of a run, each as the set of its records; scripts end each listing
    // with a `menu` command, whose records stand between them.
    static std::vector<std::vector<std::vector<std::string>>> Listings(const HostRun& run) {
        // Neighbouring "window" records form one listing and a record of another kind ends it. The
        // sequence window, window, menu, window gives two listings, of two records and of one. Two
        // `windows` commands with nothing between them would run together into one.
        std::vector<std::vector<std::vector<std::string>>> out;
        bool inListing = false;
        for (auto& r : run.records) {
            if (r[0] != "window") {
                inListing = false;
                continue;
            }
            if (!inListing) out.emplace_back();
            inListing = true;
            out.back().push_back(r);
        }
        return out;
    }
    static bool QuoteShown(const HostRun& run) {
        for (auto& r : run.records)
            if (r.size() > 1 && r[0] == "window" && r[1] == "TQuote") return true;
        return false;
    }
};

TEST_F(QuoteStart, ShowsModalOverTheIdeAndOkClosesIt) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    Prepare("");
    // The date is taken before the run and again after it, and either is accepted, since the start
    // may fall on the other side of midnight.
    std::string before = TodayMonthDayYear();
    // "click" finds the check box and the button by their captions from the settings.
    HostRun run = RunHost(
        "await TQuote 2500\nwindows\nmenu\nclick only once a day\nclick Fine\nwait 300\nwindows\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto listings = Listings(run);
    ASSERT_EQ(listings.size(), 2u) << run.output;
    auto has = [](const std::vector<std::vector<std::string>>& l, std::vector<std::string> r) {
        return std::find(l.begin(), l.end(), r) != l.end();
    };
    EXPECT_TRUE(has(listings[0], {"window", "TQuote", "...", "1"})) << run.output;
    EXPECT_TRUE(has(listings[0], {"window", "TAppBuilder", "Delphi 2005 host", "0"})) << run.output;
    // Wraps one listing in a HostRun so that QuoteShown judges that moment alone. The whole run
    // does contain the quote window, in its first listing.
    EXPECT_FALSE(QuoteShown(HostRun{0, "", listings[1], {}})) << run.output;
    EXPECT_TRUE(has(listings[1], {"window", "TAppBuilder", "Delphi 2005 host", "1"})) << run.output;
    EXPECT_EQ(Key("OnlyOnceActive"), "1");
    std::string last = Key("LastDate");
    EXPECT_TRUE(last == before || last == TodayMonthDayYear()) << last;
}

TEST_F(QuoteStart, EscEnterOnOkAndTheCloseBoxCloseItAndStoreTheCheckBox) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    // The stored value is the box's starting state, toggled once if the script clicks it: no
    // setting and one click give "1", OnlyOnceActive=1 and one click give "0". The old LastDate
    // keeps the window due although it is limited to once a day.
    struct Case {
        const char* settings;
        const char* actions;
        const char* stored;
    } cases[] = {
        {"", "click only once a day\nkey Esc\n", "1"},
        {"", "key Esc\n", "0"},
        {"OnlyOnceActive=1\r\nLastDate=06/19/2005\r\n", "click only once a day\nkey Esc\n", "0"},
        {"OnlyOnceActive=1\r\nLastDate=06/19/2005\r\n", "key Alt+F4\n", "1"}, // the close box
        {"", "click only once a day\nkey Alt+F4\n", "1"},
        {"", "key Enter\n", "0"}, // OK has the focus when the window opens
        {"OnlyOnceActive=1\r\nLastDate=06/19/2005\r\n", "key Enter\n", "1"},
        {"", "key Tab\nkey Shift+Tab\nkey Enter\n", "0"}, // away and back on OK
    };
    for (const Case& c : cases) {
        Prepare(c.settings);
        HostRun run =
            RunHost(std::string("await TQuote 2500\n") + c.actions + "wait 300\nwindows\n");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_FALSE(QuoteShown(run)) << c.actions << run.output; // closed by then
        EXPECT_TRUE(run.Has({"window", "TAppBuilder", "Delphi 2005 host", "1"})) << run.output;
        EXPECT_EQ(Key("OnlyOnceActive"), c.stored) << c.settings << c.actions;
        // Takes the connections this run left waiting, so that they do not pile up in the listener
        // from case to case.
        port80.Drain();
    }
}

TEST_F(QuoteStart, EnterElsewhereThanOnOkLeavesItOpen) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    Prepare("");
    // Tab moves the focus from OK to the check box; Enter there is no click.
    HostRun run = RunHost("await TQuote 2500\nkey Tab\nkey Enter\nwait 300\nwindows\nkey Esc\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Listed after Enter and before Esc, so it shows the window still open with the focus on the
    // check box. The final Esc ends the modal run.
    EXPECT_TRUE(run.Has({"window", "TQuote", "...", "1"})) << run.output;
}

TEST_F(QuoteStart, UnreachableHostShowsNothingButLastDateIsWrittenInMonthDayYear) {
    // No listener on port 80: the probe is refused. A German locale would write dates as
    // dd.mm.yyyy; "LastDate" keeps its slashes and month first.
    Prepare("OnlyOnceActive=1\r\nLastDate=~\r\n");
    std::string before = TodayMonthDayYear();
    // The last argument sets the locale for the started IDE alone; the test's own process keeps
    // the one it runs in.
    HostRun run = RunHost("await TQuote 2500\nwindows\n", {}, {"LC_ALL=de_DE.UTF-8"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(QuoteShown(run)) << run.output;
    std::string last = Key("LastDate");
    EXPECT_TRUE(last == before || last == TodayMonthDayYear()) << last;
    EXPECT_EQ(Key("OnlyOnceActive"), "1"); // never hidden, so never written
}

TEST_F(QuoteStart, OnOffAndOnceADayRules) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    const std::string today = TodayMonthDayYear();
    // The date is compared as text in one form. The fifth case stores today as dd.mm.yyyy, so
    // 06/19/2005 would become 19.06.2005: that is not equal to today's text and the window shows.
    // When the window is due LastDate becomes today, and with Active=0 it is left as it was.
    struct Case {
        std::string settings;
        bool shown;
        std::string lastDate; // after the run
    } cases[] = {
        {"Active=0\r\n", false, "<absent>"},
        {"Active=0\r\nOnlyOnceActive=1\r\nLastDate=06/19/2005\r\n", false, "06/19/2005"},
        {"OnlyOnceActive=1\r\nLastDate=" + today + "\r\n", false, today},
        {"OnlyOnceActive=1\r\nLastDate=06/19/2005\r\n", true, today},
        {"OnlyOnceActive=1\r\nLastDate=" + today.substr(3, 2) + "." + today.substr(0, 2) + "." +
             today.substr(6) + "\r\n",
         true, today},
        {"OnlyOnceActive=1\r\n", true, today},
        {"OnlyOnceActive=0\r\nLastDate=" + today + "\r\n", true, today},
        {"Active=1\r\n", true, today},
    };
    for (const Case& c : cases) {
        Prepare(c.settings);
        HostRun run = RunHost("await TQuote 2500\nwindows\nkey Esc\nwait 300\n");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(QuoteShown(run), c.shown) << c.settings << run.output;
        if (TodayMonthDayYear() == today) { // not across midnight
            EXPECT_EQ(Key("LastDate"), c.lastDate) << c.settings;
        }
        port80.Drain();
    }
}

TEST_F(QuoteStart, InactiveWindowStillCompletesItsTexts) {
    // With Active=0 no window comes up and no host is probed, so no listener is needed. The
    // missing texts are filled in all the same, while the two values that belong to a shown
    // window, LastDate and OnlyOnceActive, stay out of the file.
    Prepare("Active=0\r\n", false);
    HostRun run = RunHost("await TQuote 1500\nwindows\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(QuoteShown(run));
    EXPECT_EQ(Key("Caption"), "Quote of the Day");
    EXPECT_EQ(Key("WaitMsg"), "please wait...");
    EXPECT_EQ(Key("OkButton"), "OK");
    EXPECT_EQ(Key("OnlyOnceText"), "show only once on day");
    EXPECT_EQ(Key("LastDate"), "<absent>");
    EXPECT_EQ(Key("OnlyOnceActive"), "<absent>");
}

TEST_F(QuoteStart, WaitsForTheSplashScreenThenShowsWithinAboutASecond) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    Prepare("");
    std::string script;
    // Thirty rounds of 200 ms last at least 6 seconds: 3 for the splash screen, about one for the
    // next tick of the poll, and the rest to spare. The `menu` command keeps the listings apart.
    for (int i = 0; i < 30; ++i)
        script += "windows\nmenu\nwait 200\n";
    script += "key Esc\nwait 300\n";
    HostRun run = RunHost(script, {"--splash", "3000"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto listings = Listings(run);
    // Index of the first listing without the splash screen and of the first with the quote window,
    // -1 while not met. Their distance measures the delay: 8 listings of 200 ms are 1.6 seconds,
    // which covers one tick of the poll and the probe.
    int splashGone = -1, quoteShown = -1;
    for (size_t i = 0; i < listings.size(); ++i) {
        bool splash = false, quote = false;
        for (auto& r : listings[i]) {
            splash |= r[1] == "TForm" && r[2] == "SplashScreen";
            quote |= r[1] == "TQuote";
        }
        EXPECT_FALSE(splash && quote) << "listing " << i << "\n" << run.output;
        if (!splash && splashGone < 0) splashGone = static_cast<int>(i);
        if (quote && quoteShown < 0) quoteShown = static_cast<int>(i);
    }
    ASSERT_GT(splashGone, 5) << run.output; // the splash stayed for its time
    ASSERT_GE(quoteShown, splashGone) << run.output;
    // Listings come about every 200 ms: the window follows the splash within about a second.
    EXPECT_LE(quoteShown - splashGone, 8) << run.output;
}

TEST_F(QuoteStart, UnloadingWhileTheWindowShowsFreesItAndFreesTheIde) {
    Winsock winsock;
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80";
    Prepare("");
    HostRun run =
        RunHost("await TQuote 2500\nwindows\nmenu\nclick only once a day\nunload\nwindows\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    auto listings = Listings(run);
    ASSERT_EQ(listings.size(), 2u) << run.output;
    EXPECT_TRUE(QuoteShown(HostRun{0, "", listings[0], {}})) << run.output;
    EXPECT_FALSE(QuoteShown(HostRun{0, "", listings[1], {}})) << run.output;
    // The main window is disabled in the listing taken under the modal window, so this enabled
    // record can come only from the listing after the unloading.
    EXPECT_TRUE(run.Has({"window", "TAppBuilder", "Delphi 2005 host", "1"})) << run.output;
    EXPECT_EQ(Key("OnlyOnceActive"), "1"); // the window hid as it went
}

// A second start on the same day with the window due changes nothing in the settings file: the
// day is there already, and the file is not replaced (no flush to wait for).
TEST_F(QuoteStart, ASecondStartOnTheSameDayLeavesTheFileAlone) {
    HostRun first = RunHost("menu\n"); // every default: the window is due at every start
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_EQ(Key("LastDate"), TodayMonthDayYear());
    // Joins the two 32-bit halves of the last write time into one number. The time is checked
    // beside the contents because a rewrite with the same bytes would leave the contents equal.
    auto written = [this] {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ::GetFileAttributesExA(File().c_str(), GetFileExInfoStandard, &data);
        return static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32 |
               data.ftLastWriteTime.dwLowDateTime;
    };
    const std::string before = ReadWholeFile(File());
    const ULONGLONG writtenBefore = written();
    const std::string today = TodayMonthDayYear();
    HostRun second = RunHost("menu\n");
    EXPECT_EQ(second.exitCode, 0) << second.output;
    // On a new day the second start has to write the new date, so the comparisons below would not
    // apply.
    if (TodayMonthDayYear() != today) GTEST_SKIP() << "across midnight";
    EXPECT_EQ(ReadWholeFile(File()), before);
    EXPECT_EQ(written(), writtenBefore);
}
