// The IDE's main window and its editor: line breaks that survive the edit control, the status
// bar, and what the user types and selects in the editor being what the add-in looks up.
#include "host/MainWindow.h"
#include "tests/support/TestSupport.h"

#include <commctrl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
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

namespace {

// What the window system had at the moment the main window was first shown.
struct AtFirstFrame {
    bool seen = false;
    HWND splashOwner = nullptr;
    bool splashAbove = false; // the splash screen comes before the main window in the z-order
};
AtFirstFrame atFirstFrame;

LRESULT CALLBACK WatchFirstFrame(int code, WPARAM wp, LPARAM lp) {
    auto call = reinterpret_cast<CWPRETSTRUCT*>(lp);
    char cls[32] = "";
    ::GetClassNameA(call->hwnd, cls, sizeof cls);
    if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED && !atFirstFrame.seen &&
        lstrcmpA(cls, "TAppBuilder") == 0 &&
        (reinterpret_cast<WINDOWPOS*>(call->lParam)->flags & SWP_SHOWWINDOW)) {
        atFirstFrame.seen = true;
        HWND splash = ::FindWindowA("TForm", "SplashScreen");
        atFirstFrame.splashOwner = ::GetWindow(splash, GW_OWNER);
        for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
            if (w == call->hwnd) break;
            if (w == splash) atFirstFrame.splashAbove = true;
        }
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
}

} // namespace

TEST(SplashScreen, IsAboveTheMainWindowFromItsFirstFrame) {
    // The splash screen is the main window's owned window, raised above it, before the main
    // window shows: so it never lies under the main window, not even for the first frames.
    auto services = Make<host::IdeServices>(host::MakeStandardMenu());
    host::ShowSplashScreen(10000);
    HWND splash = ::FindWindowA("TForm", "SplashScreen");
    ASSERT_NE(splash, nullptr);
    HHOOK hook =
        ::SetWindowsHookExA(WH_CALLWNDPROCRET, WatchFirstFrame, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    {
        host::MainWindow window(services.get());
        ASSERT_TRUE(window.Create());
        ::UnhookWindowsHookEx(hook);
        EXPECT_TRUE(atFirstFrame.seen);
        EXPECT_EQ(atFirstFrame.splashOwner, window.Handle());
        EXPECT_TRUE(atFirstFrame.splashAbove);
        ::DestroyWindow(splash);
    }
    services->Shutdown();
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
