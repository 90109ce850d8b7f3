// The IDE's main window and its editor: line breaks that survive the edit control, the status
// bar, and what the user types and selects in the editor being what the add-in looks up.
#include "host/MainWindow.h"
#include "TestSupport.h"

#include <fstream>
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
        std::ofstream(SettingsFolder() + "Brimlore.ini", std::ios::binary)
            << "[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n[Help]\r\nFileName="
            << Scratch() << "d7.hlp\r\n";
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
