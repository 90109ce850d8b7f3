// The IDE's main window and its editor: line breaks that survive the edit control, the status
// bar, and what the user types and selects in the editor being what the add-in looks up.
#include "host/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <commctrl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <shlobj.h>
#include <sstream>

using host::InLineBreaksOf;
using host::WithCrLf;
using Record = std::vector<std::string>;

TEST(EditorText, LineBreaksOfTheUnitSurviveTheEditControl) {
    // The edit control holds CR LF; what comes back keeps the unit's own line breaks, also for
    // lines the user added (the edit control breaks them with CR LF too).
    struct Case {
        const char *unit, *edited, *expected;
    } cases[] = {
        {"a\nb\n", "a\r\nx\r\nb\r\n", "a\nx\nb\n"},
        {"a\r\nb", "a\r\nb\r\nc", "a\r\nb\r\nc"},
        {"a\rb", "a\r\nbc", "a\rbc"},
        {"one line", "one\r\nline", "one\r\nline"},
        {"", "typed\r\n", "typed\r\n"},
        {"a\nb\r\n", "a\r\nb\r\n", "a\nb\n"}, // the first break decides
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InLineBreaksOf(c.edited, c.unit), c.expected) << c.unit;
        if (std::string(c.unit) != "a\nb\r\n") {
            EXPECT_EQ(InLineBreaksOf(WithCrLf(c.unit), c.unit), c.unit) << "unchanged: " << c.unit;
        }
    }
}

namespace {

std::string Scratch() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "brimlore window\\";
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A working folder with two units, a help file that the settings name, the recorder in place of
// the help viewer; no favicons, no quote window.
class HostWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        RemoveSettingsFolders();
        ::SHCreateDirectoryExA(nullptr, Scratch().c_str(), nullptr);
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        ASSERT_TRUE(ViewerIsTheRecorder()) << "tools/run-tests.sh puts the recorder in place";
        std::ofstream(Scratch() + "First.pas", std::ios::binary)
            << "unit First;\n\n  List := TStringList.Create;\n  Free;\n";
        std::ofstream(Scratch() + "Second.pas", std::ios::binary) << "unit Second;\r\n";
        std::ofstream(Scratch() + "d7.hlp") << "help";
        WriteSettingsFile(
            "[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n[Help]\r\nFileName=" +
            Scratch() + "d7.hlp\r\n");
    }
    void TearDown() override {
        RemoveSettingsFolders();
        for (const char* f : {"First.pas", "Second.pas", "d7.hlp", "record.log"})
            ::DeleteFileA((Scratch() + f).c_str());
        ::RemoveDirectoryA(Scratch().c_str());
    }
    HostRun Run(const std::string& script) {
        ::DeleteFileA((Scratch() + "record.log").c_str());
        HostRun run =
            RunHost(script, {}, {"SHELL_RECORD=" + Scratch() + "record.log"}, 60000, Scratch());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run;
    }
    std::vector<std::string> Viewer() { return Lines(Scratch() + "record.log"); }
    std::string Unit(const char* name) { return Scratch() + name; }
};

std::vector<Record> StatusRecords(const HostRun& run) {
    std::vector<Record> found;
    for (auto& r : run.records)
        if (r[0] == "status") found.push_back(r);
    return found;
}

} // namespace

TEST_F(HostWindow, StatusBarShowsTheFrontUnitsCursorAsScriptsMoveIt) {
    HostRun run = Run("status\nopen First.pas\nstatus\ncursor 3 14\nstatus\n"
                      "select 3 3 4 5\nstatus\ncursor 2 40\nstatus\nopen Second.pas\nstatus\n"
                      "close\nstatus\nclose\nstatus\n");
    EXPECT_EQ(StatusRecords(run), (std::vector<Record>{
                                      {"status", "", "", ""},
                                      {"status", "1: 1", "", Unit("First.pas")},
                                      {"status", "3: 14", "", Unit("First.pas")},
                                      {"status", "4: 5", "", Unit("First.pas")},
                                      {"status", "2: 40", "", Unit("First.pas")}, // as set
                                      {"status", "1: 1", "", Unit("Second.pas")},
                                      {"status", "2: 40", "", Unit("First.pas")},
                                      {"status", "", "", ""},
                                  }))
        << run.output;
}

TEST_F(HostWindow, WhatTheUserTypesAndSelectsInTheEditorIsWhatTheAddInLooksUp) {
    // Typing at 3:3 makes "FooList" with the caret after "Foo"; Shift+End then selects the rest
    // of the line; Ctrl+A (Edit > Select All) the whole unit, which keeps its LF line breaks.
    HostRun run = Run("open First.pas\ncursor 3 3\ntype Foo\nwait 100\nstatus\n"
                      "key Alt+F1\nwait 500\n"
                      "key Shift+End\nwait 100\nstatus\nkey Alt+F1\nwait 500\n"
                      "key Ctrl+A\nwait 100\nstatus\nmenu-click Brimlore\nwait 500\n");
    std::string help = "\"";
    help += Scratch() + "d7.hlp\""; // quoted: the folder's name holds a space
    EXPECT_EQ(StatusRecords(run), (std::vector<Record>{
                                      {"status", "3: 6", "Modified", Unit("First.pas")},
                                      {"status", "3: 33", "Modified", Unit("First.pas")},
                                      {"status", "5: 1", "Modified", Unit("First.pas")},
                                  }))
        << run.output;
    EXPECT_EQ(Viewer(),
              (std::vector<std::string>{
                  "winhlp32.exe\t-k FooList " + help, "closed",
                  "winhlp32.exe\t-k List := TStringList.Create; " + help, "closed",
                  // without its line breaks: the viewer's keyword holds no control characters
                  "winhlp32.exe\t-k unit First;  FooList := TStringList.Create;  Free; " + help,
                  "closed", // the viewer goes with the add-in
              }));
}

TEST_F(HostWindow, AfterAShortcutWithAltTheEditorKeepsTheKeys) {
    // Windows takes the release of Alt after a key it never saw as a lone Alt press, which makes
    // the menu bar active: the next key (Down) would open the File menu instead of moving the
    // caret. A quick hand lets go of Alt before the F-key. Alt+Left is no shortcut and goes to
    // the editor as it is.
    struct Case {
        const char* chord;
        Record expected;
    } cases[] = {
        {"Alt+F1", {"status", "4: 1", "", Unit("First.pas")}},
        {"Alt+F1 modifiers-up-first", {"status", "4: 1", "", Unit("First.pas")}},
        {"Alt+Left modifiers-up-first", {"status", "4: 1", "", Unit("First.pas")}},
    };
    for (const Case& c : cases) {
        HostRun run = Run(std::string("open First.pas\ncursor 3 1\nkey ") + c.chord +
                          "\nwait 300\nkey Down\nwait 100\nstatus\n"
                          "key Esc\nkey Esc\nwait 100\n"); // out of a menu, if one opened
        std::vector<Record> status = StatusRecords(run);
        ASSERT_EQ(status.size(), 1u) << c.chord << "\n" << run.output;
        EXPECT_EQ(status[0], c.expected) << c.chord << "\n" << run.output;
    }
}

TEST_F(HostWindow, ClosingAModifiedUnitAsksWhetherToSaveIt) {
    // Ctrl+F4 (File > Close) and Alt+F4 (the close box, as File > Exit) ask; Yes saves and
    // closes, No closes without saving, Cancel keeps the unit open and the IDE running.
    const std::string original = "unit First;\n\n  List := TStringList.Create;\n  Free;\n";
    struct Case {
        const char* chord;
        const char* answer;
        bool saved;
        std::vector<Record> status; // what the status bar shows after the answer
    } cases[] = {
        {"Ctrl+F4", "Yes", true, {{"status", "", "", ""}}},
        {"Ctrl+F4", "No", false, {{"status", "", "", ""}}},
        {"Ctrl+F4", "Cancel", false, {{"status", "3: 6", "Modified", Unit("First.pas")}}},
        {"Alt+F4", "Cancel", false, {{"status", "3: 6", "Modified", Unit("First.pas")}}},
        {"Alt+F4", "Yes", true, {}}, // the IDE has ended
        {"Alt+F4", "No", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chord) + ", " + c.answer);
        std::ofstream(Unit("First.pas"), std::ios::binary) << original;
        HostRun run =
            Run(std::string("open First.pas\ncursor 3 3\ntype Foo\nwait 100\nkey ") + c.chord +
                "\nawait #32770 5000\nwindows\nclick " + c.answer + "\nwait 300\nstatus\n");
        EXPECT_TRUE(run.Has({"window", "#32770", "Delphi 2005 host", "1"})) << run.output;
        EXPECT_EQ(StatusRecords(run), c.status) << run.output;
        std::ifstream in(Unit("First.pas"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.saved ? "unit First;\n\n  FooList := TStringList.Create;\n  Free;\n"
                                : original);
    }
}

TEST_F(HostWindow, AnUnchangedUnitClosesWithoutAQuestion) {
    HostRun run = Run("open First.pas\nkey Ctrl+F4\nwait 300\nwindows\nstatus\n");
    EXPECT_FALSE(run.Find({"window", "#32770"}) >= 0) << run.output;
    EXPECT_EQ(StatusRecords(run), (std::vector<Record>{{"status", "", "", ""}})) << run.output;
}

namespace {

// Every change of the window stack while the splash screen is up, as the window system had it
// just after the change: whether the splash screen stood above the main window then.
struct StackChange {
    HWND changed;
    bool mainShown, splashAbove;
    HWND splashOwner;
};
std::mutex stackLock;
std::vector<StackChange> stackChanges;

LRESULT CALLBACK WatchStack(int code, WPARAM wp, LPARAM lp) {
    auto call = reinterpret_cast<CWPRETSTRUCT*>(lp);
    if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED &&
        ::GetAncestor(call->hwnd, GA_PARENT) == ::GetDesktopWindow()) {
        const auto flags = reinterpret_cast<WINDOWPOS*>(call->lParam)->flags;
        HWND splash = ::FindWindowA("TForm", "SplashScreen");
        HWND main = ::FindWindowA("TAppBuilder", nullptr);
        if (splash && main && ::IsWindowVisible(splash) &&
            (!(flags & SWP_NOZORDER) || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))) {
            StackChange change{call->hwnd, ::IsWindowVisible(main) != 0, false,
                               ::GetWindow(splash, GW_OWNER)};
            for (HWND w = ::GetTopWindow(nullptr); w && w != main; w = ::GetWindow(w, GW_HWNDNEXT))
                change.splashAbove |= w == splash;
            std::lock_guard<std::mutex> hold(stackLock);
            stackChanges.push_back(change);
        }
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

} // namespace

TEST(SplashScreen, StaysAboveTheMainWindowAtEveryChangeOfTheStackThenGivesItTheActivation) {
    // The splash screen is the main window's owned window, raised above it before the main
    // window shows and kept there by its own thread until it closes; the main window is
    // activated only then, as its activation would raise it.
    auto services = Make<host::IdeServices>(host::MakeStandardMenu());
    host::ShowSplashScreen(1000);
    HWND splash = ::FindWindowA("TForm", "SplashScreen");
    ASSERT_NE(splash, nullptr);
    const DWORD splashThread = ::GetWindowThreadProcessId(splash, nullptr);
    ASSERT_NE(splashThread, ::GetCurrentThreadId()) << "the splash screen has a thread of its own";
    HHOOK hooks[] = {
        ::SetWindowsHookExA(WH_CALLWNDPROCRET, WatchStack, nullptr, ::GetCurrentThreadId()),
        ::SetWindowsHookExA(WH_CALLWNDPROCRET, WatchStack, nullptr, splashThread)};
    ASSERT_TRUE(hooks[0] && hooks[1]);
    {
        host::MainWindow window(services.get());
        ASSERT_TRUE(window.Create());
        EXPECT_NE(::GetActiveWindow(), window.Handle()) << "activated under the splash screen";
        EXPECT_TRUE(PumpMessagesUntil([&] { return !::IsWindow(splash); }, 10000));
        // The activation comes by a posted message.
        EXPECT_TRUE(
            PumpMessagesUntil([&] { return ::GetActiveWindow() == window.Handle(); }, 5000));
        for (HHOOK hook : hooks)
            ::UnhookWindowsHookEx(hook);
        std::lock_guard<std::mutex> hold(stackLock);
        size_t whileShown = 0;
        for (const StackChange& change : stackChanges) {
            if (!change.mainShown) continue;
            ++whileShown;
            EXPECT_TRUE(change.splashAbove) << "after a change of " << change.changed;
            EXPECT_EQ(change.splashOwner, window.Handle());
        }
        // The main window's showing and the splash screen's restacking, every 10 ms.
        EXPECT_GE(whileShown, 10u);
    }
    services->Shutdown();
}

TEST(MainWindowLayout, WithoutAUnitTheEditorsPlaceIsEmpty) {
    // No editor, so no scroll bars or caret, where no unit is open; the editor with its scroll
    // bars and the focus once one is.
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string unit = std::string(temp) + "brimlore empty place.pas";
    std::ofstream(unit, std::ios::binary) << "unit Place;\r\n";
    auto services = Make<host::IdeServices>(host::MakeStandardMenu());
    {
        host::MainWindow window(services.get());
        ASSERT_TRUE(window.Create());
        HWND editor = ::FindWindowExA(window.Handle(), nullptr, "EDIT", nullptr);
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(::IsWindowVisible(editor));
        ASSERT_TRUE(services->Editors().Open(unit));
        window.ShowFrontDocument();
        EXPECT_TRUE(::IsWindowVisible(editor));
        EXPECT_TRUE(::GetWindowLongA(editor, GWL_STYLE) & WS_VSCROLL);
        EXPECT_EQ(::GetFocus(), editor);
        ASSERT_TRUE(services->Editors().CloseFront());
        window.ShowFrontDocument();
        EXPECT_FALSE(::IsWindowVisible(editor));
        EXPECT_NE(::GetFocus(), editor);
    }
    services->Shutdown();
    ::DeleteFileA(unit.c_str());
}

TEST(MainWindowLayout, StatusBarAndEditorFollowMaximiseRestoreAndResize) {
    // After each change of size the status bar lies along the bottom of the client area, the
    // editor fills what is between the tab strip and the status bar, and the whole status bar
    // is to be painted anew (else its size grip stays drawn where the corner was).
    auto services = Make<host::IdeServices>(host::MakeStandardMenu());
    {
        host::MainWindow window(services.get());
        ASSERT_TRUE(window.Create());
        HWND main = window.Handle();
        HWND status = ::FindWindowExA(main, nullptr, STATUSCLASSNAMEA, nullptr);
        HWND editor = ::FindWindowExA(main, nullptr, "EDIT", nullptr);
        HWND tabs = ::FindWindowExA(main, nullptr, WC_TABCONTROLA, nullptr);
        ASSERT_TRUE(status && editor && tabs);
        struct Step {
            const char* name;
            std::function<void()> change;
        } steps[] = {
            {"maximised", [&] { ::ShowWindow(main, SW_MAXIMIZE); }},
            {"restored", [&] { ::ShowWindow(main, SW_RESTORE); }},
            {"resized", [&] { ::SetWindowPos(main, nullptr, 0, 0, 700, 500, SWP_NOMOVE); }},
            {"maximised again", [&] { ::ShowWindow(main, SW_MAXIMIZE); }},
        };
        auto inClient = [&](HWND child) {
            RECT r;
            ::GetWindowRect(child, &r);
            ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
            return r;
        };
        for (const Step& step : steps) {
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageA(&msg); // everything painted before the change
            step.change();
            RECT client, bar = inClient(status), edit = inClient(editor), strip = inClient(tabs);
            ::GetClientRect(main, &client);
            EXPECT_EQ(bar.left, 0) << step.name;
            EXPECT_EQ(bar.right, client.right) << step.name;
            EXPECT_EQ(bar.bottom, client.bottom) << step.name;
            EXPECT_EQ(edit.left, 0) << step.name;
            EXPECT_EQ(edit.right, client.right) << step.name;
            EXPECT_EQ(edit.bottom, bar.top) << step.name;
            EXPECT_EQ(strip.right, client.right) << step.name;
            EXPECT_GE(edit.top, strip.top) << step.name;
            EXPECT_LT(edit.top, strip.bottom) << step.name;
            RECT whole, dirty{};
            ::GetClientRect(status, &whole);
            ::GetUpdateRect(status, &dirty, FALSE);
            EXPECT_TRUE(::EqualRect(&whole, &dirty))
                << step.name << ": to be painted " << dirty.left << "," << dirty.top << " - "
                << dirty.right << "," << dirty.bottom << " of " << whole.right << "x"
                << whole.bottom;
        }
    }
    services->Shutdown();
}
