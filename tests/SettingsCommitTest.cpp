// A start's one write of the settings: nothing before the commit, every line it does not write
// byte for byte in every encoding, a failed last edit, a save by another program meanwhile.
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/ProfileText.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/SettingsFixture.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace brimlore;
using namespace settings_test;

// Runs a whole host start on a file that has some settings and lacks others. The user's Caption
// and Key must survive, and the missing Help and MSDN values must be filled in, in the encoding
// the file already had.
TEST_F(Settings, FilesTheStartCompletesKeepTheirEncodingAndTheUsersValues) {
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"UTF-16 without the Help caption",
         Utf16(std::string(kQuiet) + "[Google]\r\nCaption=Suche\r\nKey=120\r\n")},
        {"8-bit without the Help caption",
         std::string(kQuiet) + "[Google]\r\nCaption=Suche\r\nKey=120\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own file; what the previous start completed would otherwise
        // count as already present.
        RemoveSettingsFolders();
        WriteIni(c.file);
        HostRun run = RunHost("menu\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        std::string text = ReadWholeFile(IniPath());
        // The expected encoding is taken from the input's first two bytes, so one set of checks
        // serves both cases.
        bool wide = c.file.compare(0, 2, "\xFF\xFE") == 0;
        EXPECT_EQ(text.compare(0, 2, "\xFF\xFE") == 0, wide);
        if (wide) {
            // After the two-byte mark the first character takes bytes 2 and 3, so its high byte is
            // at offset 3 and the others follow at every second byte. An 8-bit line added to the
            // file would put text at those offsets.
            EXPECT_EQ(text.size() % 2, 0u);
            // Every character of this file is ASCII: each high byte is 0.
            for (size_t i = 3; i < text.size(); i += 2)
                ASSERT_EQ(text[i], '\0') << "at " << i;
        }
        EXPECT_EQ(Value("Google", "Caption"), "Suche");
        EXPECT_EQ(Value("Google", "Key"), "120");
        EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
        EXPECT_EQ(Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        // Utf16 puts a byte-order mark in front. It is cut off here because the comment line
        // stands inside the file, where no mark precedes it.
        std::string comment = wide ? Utf16(";URL = URL").substr(2) : ";URL = URL";
        EXPECT_NE(text.find(comment), std::string::npos);
        EXPECT_FALSE(PathExists(IniPath() + ".new"));
    }
}

TEST_F(Settings, EveryLineTheStartDoesNotWriteStaysByteForByte) {
    // The user's lines in forms the profile functions would write otherwise.
    const std::string lines = std::string(";Caption = Caption for Menuitem\r\n") +
                              "[Brimlore]\r\nLoadFavicon = 0\r\n\r\n" +
                              "[QuoteOfTheDay]\r\n  Active=0  \r\n\r\n\r\n" +
                              "[Google]\r\nCaption = \"Suche\"\r\n; note = kept\r\nKey=120\r\n";
    std::string lf;
    for (char c : lines)
        if (c != '\r') lf += c;
    // The same UTF-16 text without its two mark bytes, so the encoding has to be recognised from
    // the characters alone.
    std::string noBom = Utf16(lines).substr(2);
    struct Case {
        const char* name;
        std::string file;
        // Bytes per character, which the line comparison needs: 2 for UTF-16, 1 for the others.
        size_t unit;
        std::string mark; // what the start puts before the file's bytes
    } cases[] = {
        {"8-bit, CR LF", lines, 1, ""},
        {"8-bit, LF", lf, 1, ""},
        {"UTF-16 with its byte-order mark", Utf16(lines), 2, ""},
        // Every reader, the profile functions of Windows and of Wine, reads it with its mark.
        {"UTF-16 without a byte-order mark", noBom, 2, "\xFF\xFE"},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + lines, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(c.file);
        RunSettingsPhase();
        const std::string after = ReadWholeFile(IniPath());
        ASSERT_EQ(after.compare(0, c.mark.size(), c.mark), 0);
        // An added mark is cut off first, since it would otherwise count as a change to the first
        // line.
        EXPECT_TRUE(KeepsLinesInOrder(c.file, after.substr(c.mark.size()), c.unit));
        // Compares the first two bytes with those expected. For the plain 8-bit cases these are
        // ";C", so a mark added there fails too.
        EXPECT_EQ(after.compare(0, 2, c.mark + c.file, 0, 2), 0); // the same encoding
        // The result is read in two ways, by parsing the bytes here and through the settings file
        // below, and both must find the same values. The user's spaces and quotes around Suche
        // stay in the file but are not part of the value.
        ProfileText text = ProfileText::Parse(after);
        EXPECT_EQ(text.Value("Google", "Caption"), "Suche");
        EXPECT_EQ(text.Value("Google", "Key"), "120");
        EXPECT_EQ(text.Value("Help", "Key"), "112");
        EXPECT_EQ(text.Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        EXPECT_EQ(Value("Google", "Caption"), "Suche"); // as the later lookups read it
        EXPECT_EQ(Value("Help", "Key"), "112");
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

TEST_F(Settings, APhaseWritesNothingUntilItsCommitAndReadsSeeItsWrites) {
    WriteIni(kQuiet);
    const std::string before = ReadWholeFile(IniPath());
    {
        SettingsPhase phase(IniPath());
        phase.Read([](SettingsFile& settings) {
            // The blanks and quotes are there on purpose: reading the pending value back must
            // strip them, as a read from the file does, and give Mine.
            settings.WriteString("Help", "Caption", " \"Mine\" ");
            settings.WriteInteger("Help", "Key", 120);
            settings.WriteString("Help", "Key", "121"); // the later value wins
            EXPECT_EQ(settings.ReadString("Help", "Caption", "~"), "Mine");
            EXPECT_EQ(settings.ReadInteger("Help", "Key", 0), 121);
            EXPECT_TRUE(settings.ValueExists("Help", "Key"));
            EXPECT_EQ(settings.ReadBool("QuoteOfTheDay", "Active", true), false); // the file's
        });
        // Checked while the phase is still alive, so a write made early is told apart from one
        // made when the phase ends.
        EXPECT_EQ(ReadWholeFile(IniPath()), before);
        // A SettingsFile of the same path outside the phase reads the file's own.
        EXPECT_EQ(Value("Help", "Caption"), "<absent>");
    } // never committed: nothing reaches the file
    EXPECT_EQ(ReadWholeFile(IniPath()), before);
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
}

TEST_F(Settings, AFailedLastEditIsTracedAndTheKeysAreWrittenAllTheSame) {
    WriteIni(kQuiet);
    DebugOutput trace;
    {
        // Declared before the phase, so it is released after the phase is gone and covers both the
        // reading and the commit.
        SettingsLock lock(IniPath());
        SettingsPhase phase(IniPath());
        bool commentsDue = false;
        phase.Read([&](SettingsFile& settings) { ReadHelpSettings(settings, commentsDue); });
        // The file has no Help caption, so the comment lines are due. Otherwise the failing edit
        // below would not stand for a real one.
        ASSERT_TRUE(commentsDue);
        // The exception must not leave Commit: the test does not catch it, and the checks below
        // expect the Help keys in the file and the message in the trace.
        phase.Commit([](ProfileText&) { throw AddinError("the comment lines cannot be written"); });
    }
    EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
    EXPECT_EQ(Value("Help", "Key"), "112");
    EXPECT_EQ(ReadWholeFile(IniPath()).find(';'), std::string::npos);
    std::vector<std::string> texts = trace.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("the comment lines cannot be written") != std::string::npos;
    })) << ::testing::PrintToString(texts);
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
}

// What the phase decided from its reading is outdated by the time it commits. The commit must go
// by the file as it is then and add just what is still missing there.
TEST_F(Settings, ASaveByAnotherProgramDuringThePhaseIsNeverUndone) {
    const std::string saved =
        std::string(kQuiet) + "[Help]\r\nCaption=Saved\r\nKey=120\r\n[Mine]\r\nX=1\r\n";
    struct Case {
        const char* name;
        std::string atTheReading; // the file as the phase reads it
    } cases[] = {
        {"saved between the reading and the commit", std::string(kQuiet) + "[Help]\r\nKey=99\r\n"},
        {"read torn: empty while the other program saved", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(c.atTheReading);
        // The callback saves the other program's file after the reading and before the commit. In
        // the second case the phase has read an empty file, so every default is pending, such as
        // 112 for the Help key; the saved 120 must still win.
        RunSettingsPhase([&] { WriteIni(saved); });
        EXPECT_TRUE(KeepsLinesInOrder(saved, ReadWholeFile(IniPath()), 1))
            << ReadWholeFile(IniPath());
        EXPECT_EQ(Value("Help", "Caption"), "Saved");
        EXPECT_EQ(Value("Help", "Key"), "120");
        EXPECT_EQ(Value("Mine", "X"), "1");
        EXPECT_EQ(Value("Help", "Shift"), "2"); // what the save lacks is completed
        // At the reading Caption was missing in both cases, so the comment lines were due then.
        // The save brought a Caption, and they must no longer be added.
        EXPECT_EQ(ReadWholeFile(IniPath()).find(';'), std::string::npos); // Caption was there
    }
}
