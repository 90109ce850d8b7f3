// The settings file at start-up: first start, second start, the write-back rules, the language
// choice, the settings folder and the default help file, a start that fails, against the real
// profile functions, registry and shell folders of the test prefix.
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Integers.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsFile.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SettingsFixture.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <shlobj.h>

using namespace brimlore;
using namespace settings_test;

TEST(SettingsValues, IntegersAsTheFileStoresThem) {
    // clang-format off
    struct Case {
        // An empty optional means that the text is no integer, on which the settings fall back to
        // their default. Decimal numbers must fit 32 signed bits, so 2147483648 is refused, while
        // hexadecimal ones are taken as a bit pattern: 0xFFFFFFFF is -1. 0x71 is 7 * 16 + 1 = 113.
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"113", 113},   {"0x71", 113},       {"0X71", 113},       {"$71", 113},
        {"-1", -1},     {"+7", 7},           {"0", 0},            {"65649", 65649},
        {"", {}},       {"abc", {}},         {"1a", {}},          {"0x", {}},
        {"-", {}},      {"2147483648", {}},  {"0xFFFFFFFF", -1},  {"1 2", {}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(SettingsValues, GermanSpeakingCountries) {
    // The numbers are telephone country codes: Switzerland, Austria, Germany and Luxembourg. The
    // second list has neighbours in number or on the map that must not count as German.
    for (int code : {41, 43, 49, 352})
        EXPECT_TRUE(IsGermanCountry(code)) << code;
    for (int code : {1, 7, 32, 44, 420})
        EXPECT_FALSE(IsGermanCountry(code)) << code;
}

// The test runs once in an English and once in a German locale (LC_ALL of the test program,
// which the IDE it starts inherits).
TEST_F(Settings, FirstStartInTheLocalesLanguageWritesEverySectionInOrderThenTheComments) {
    // One harmless command is enough as a script, because the file is written while the add-in
    // loads.
    HostRun run = RunHost("menu\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadWholeFile(IniPath()), FirstStartFile(GermanByTheRunsLocale()));
}

// Nothing to complete: the file keeps its bytes and is the same file, not a copy that took its
// place (a copy would keep the bytes and could keep the time stamp too).
TEST_F(Settings, SecondStartWritesNothing) {
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    const std::string first = ReadWholeFile(IniPath()), identity = FileIdentity(IniPath());
    ASSERT_FALSE(identity.empty());
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    EXPECT_EQ(ReadWholeFile(IniPath()), first);
    EXPECT_EQ(FileIdentity(IniPath()), identity) << "the file was replaced";
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
}

TEST_F(Settings, UserValuesSurviveExceptWhereTheProgramMaintainsThem) {
    // The lower and upper case names must meet the program's own, since profile names ignore case;
    // otherwise a second [Help] section would appear. The line without an equals sign and the
    // section [Mine] mean nothing to the program and have to come through.
    WriteIni(std::string(kQuiet) +
             "garbage line without equals\r\n"
             "[help]\r\ncaption=  \"My Help\"  \r\nKEY=0x70\r\nShift=-1\r\n"
             "FileName=C:\\no\\such\\file.hlp\r\n"
             "[Google]\r\nKey=abc\r\nShift=5\r\nURL=http://127.0.0.1/?q=[Topic]\r\n"
             "[DelphiPraxis]\r\nActive=\r\n"
             "[Delphi-Forum]\r\nActive=yes\r\n"
             "[MSDN]\r\nCaption=~\r\nUnknownKey=kept\r\n"
             "[Mine]\r\nX=1\r\n");
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Brimlore", "LoadFavicon", "0"},
        {"Help", "Caption", "My Help"}, // quotes and blanks dropped by the reader
        {"Help", "Key", "0x70"},        // hexadecimal is an integer
        {"Help", "Shift", "2"},         // -1: used once, then the default
        {"Help", "FileName", ""},       // a missing file: the registry default
        {"Google", "Key", "113"},       // not an integer
        {"Google", "Shift", "5"},       // an integer, kept
        {"Google", "URL", "http://127.0.0.1/?q=[Topic]"},
        {"DelphiPraxis", "Active", ""}, // present, even empty: kept
        {"Delphi-Forum", "Active", "yes"},
        {"MSDN", "Caption", "~"}, // a stored "~" stays
        {"MSDN", "UnknownKey", "kept"},
        {"Mine", "X", "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    std::string text = ReadWholeFile(IniPath());
    EXPECT_NE(text.find("garbage line without equals"), std::string::npos);
    EXPECT_EQ(text.find(';'), std::string::npos); // Caption of Help was there: no comments due
}

TEST_F(Settings, UsersOwnCommentLinesKeepTheProgramsAway) {
    WriteIni(std::string(kQuiet) + ";my own notes\r\n");
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    std::string text = ReadWholeFile(IniPath());
    EXPECT_NE(text.find(";my own notes"), std::string::npos);
    EXPECT_EQ(text.find(";Caption = Caption for Menuitem"), std::string::npos);
    // The caption was missing and has been filled in, which is the very event that makes the
    // comment lines due. Their absence above is therefore the effect of the user's own comment
    // line.
    EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
}

TEST_F(Settings, FileNameNamingAnExistingFileStaysAndTheRegistryDefaultFillsAMissingOne) {
    std::string help = SettingsFolder() + "d7.hlp";
    WriteIni(std::string(kQuiet) + "[Help]\r\nFileName=" + help + "\r\n");
    std::ofstream(help) << "help";
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    EXPECT_EQ(Value("Help", "FileName"), help);

    // The second half: the named file is deleted, so the stored name is replaced by the default
    // made from RootDir. The value is written with 6 bytes, the five characters of C:\D7 and the
    // closing null.
    HKEY key;
    ::RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Borland\\Delphi\\7.0", &key);
    ::RegSetValueExA(key, "RootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\D7"), 6);
    ::RegCloseKey(key);
    ::DeleteFileA(help.c_str());
    ASSERT_EQ(RunHost("menu\n").exitCode, 0);
    EXPECT_EQ(Value("Help", "FileName"), "C:\\D7\\Help\\d7.hlp");
}

TEST_F(Settings, ARefusedWriteEndsConstructionAndLosesNothing) {
    std::string original = std::string(kQuiet) + "[Help]\r\nCaption=Mine\r\n";
    WriteIni(original);
    ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_READONLY);
    // The read-only attribute makes the write fail. It is taken off again right after the run, so
    // that the folder can be removed at the end.
    HostRun run = RunHost("menu\n");
    ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(run.exitCode, 0); // the IDE goes on
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(run.records[0][1], "failed") << run.output;
    // The message is the record's fourth field, so the length is checked before index 3 is used.
    ASSERT_GE(run.records[0].size(), 4u);
    EXPECT_NE(run.records[0][3].find("Unable to write"), std::string::npos) << run.output;
    EXPECT_EQ(ReadWholeFile(IniPath()), original);
}

TEST_F(Settings, LanguageSettingOverridesTheLocaleAndIsDecidedOnce) {
    struct Case {
        const char* stored; // nullptr: no key
        int expected;       // -1: the locale decides
    } cases[] = {
        {"0", 0}, {"1", 1}, {" 1 ", 1}, {"2", -1}, {"de", -1}, {"", -1}, {nullptr, -1},
    };
    int byLocale = GermanByTheRunsLocale() ? 1 : 0;
    for (const Case& c : cases) {
        // The choice holds for the process once it is made, so without this reset the second and
        // later cases would just repeat the first one's answer.
        SetLanguageChoice(-1);
        WriteIni(c.stored ? std::string("[Brimlore]\r\nLanguage=") + c.stored + "\r\n" : "");
        // " 1 " counts as 1 because the reader drops the blanks around a value. A number other
        // than 0 and 1, a text and an empty value are treated like a missing key and leave the
        // choice to the locale.
        DecideLanguage(SettingsFile(IniPath()));
        const std::string chosen = LangText("en", "de");
        EXPECT_EQ(chosen, (c.expected == -1 ? byLocale : c.expected) ? "de" : "en")
            << (c.stored ? c.stored : "(none)");
        // Later edits change nothing until the library is loaded again.
        WriteIni(std::string("[Brimlore]\r\nLanguage=") + (chosen == "de" ? "0" : "1") + "\r\n");
        // The file now names the opposite language and the decision is asked for again; the
        // earlier answer has to stand.
        DecideLanguage(SettingsFile(IniPath()));
        EXPECT_EQ(LangText("en", "de"), chosen);
    }
}

TEST_F(Settings, SettingsFolderEndsInItsOwnPathAndIsCreated) {
    // The argument false asks for the path without creating the folder, which the next check
    // confirms. GetSettingsFile does create it, so the order of these lines matters.
    std::string folder = GetSettingsFolder(false);
    EXPECT_EQ(folder, SettingsFolder());
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(GetSettingsFile(), folder + "Brimlore.ini");
    EXPECT_TRUE(PathExists(folder));
    EXPECT_EQ(WithBackslash("C:\\ProgramData"), "C:\\ProgramData\\");
    EXPECT_EQ(WithBackslash("C:\\ProgramData\\"), "C:\\ProgramData\\");
    EXPECT_EQ(WithBackslash(""), "\\");
}

TEST_F(Settings, DefaultHelpFileFromRootDir) {
    EXPECT_EQ(GetDefaultHelpFile(), ""); // no Delphi 7
    struct Case {
        DWORD type;
        std::string data;
        const char* expected; // nullptr: reading fails
    } cases[] = {
        {REG_SZ, std::string("C:\\D7\0", 6), "C:\\D7\\Help\\d7.hlp"},
        {REG_SZ, std::string("C:\\D7\\\0", 7), "C:\\D7\\Help\\d7.hlp"},
        {REG_SZ, std::string("\0", 1), "\\Help\\d7.hlp"},
        {REG_EXPAND_SZ, std::string("D:\\Delphi 7\0", 12), "D:\\Delphi 7\\Help\\d7.hlp"},
        {REG_DWORD, std::string("\1\0\0\0", 4), nullptr},
    };
    for (const Case& c : cases) {
        HKEY key;
        // Opens the key if it is there already, so each case overwrites the RootDir of the one
        // before.
        ASSERT_EQ(::RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Borland\\Delphi\\7.0", &key), 0);
        ::RegSetValueExA(key, "RootDir", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                         static_cast<DWORD>(c.data.size()));
        ::RegCloseKey(key);
        if (c.expected)
            EXPECT_EQ(GetDefaultHelpFile(), c.expected);
        else
            EXPECT_THROW(GetDefaultHelpFile(), AddinError);
    }
}

TEST_F(Settings, AuditedRewrites) {
    // A stored "~" is written again with itself, which makes the comment lines due when it is
    // the old-help entry's caption; a stored -1 Key, in any form, is written again as "-1".
    WriteIni(std::string(kQuiet) + "[Help]\r\nCaption=~\r\nKey=0xFFFFFFFF\r\n" +
             "[Google]\r\nKey=-1\r\n[MSDN]\r\nKey=0XFFFFFFFF\r\nURL=~\r\n");
    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    // 0xFFFFFFFF is read as -1, so the three Key values end as the same text. A stored -1 is kept
    // for Key, unlike the Shift of -1 in UserValuesSurviveExceptWhereTheProgramMaintainsThem,
    // which gives way to its default.
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Help", "Caption", "~"}, {"Help", "Key", "-1"}, {"Google", "Key", "-1"},
        {"MSDN", "Key", "-1"},    {"MSDN", "URL", "~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_NE(ReadWholeFile(IniPath()).find(";Caption = Caption for Menuitem\r\n"),
              std::string::npos);
}

TEST_F(Settings, AStartThatFailsLeavesNoEntryAndUsesUpNoQuote) {
    // Each failure at another point of the start: the first write refused, the one write of the
    // settings refused at its end.
    const std::string quote = "[QuoteOfTheDay]\r\nOnlyOnceActive=1\r\n";
    // In both cases the window is due, as OnlyOnceActive=1 comes without a LastDate. A start that
    // went through would write today's date, so its absence below shows that the failed start did
    // not use up the day.
    struct Case {
        const char* name;
        std::string ini;
        bool readOnly = false, heldWithoutWrite = false;
    } cases[] = {
        {"a read-only file", quote + "[Brimlore]\r\nLoadFavicon=0\r\n", true, false},
        {"a file held without sharing writes", quote + "[Brimlore]\r\nLoadFavicon=0\r\n", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(c.ini);
        if (c.readOnly) ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = c.heldWithoutWrite
                          ? ::CreateFileA(IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr)
                          : INVALID_HANDLE_VALUE;
        HostRun run = RunHost("menu\n");
        // Handle and attribute are released before the checks that read the file, and before the
        // next case removes the folder.
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        ::SetFileAttributesA(IniPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_FALSE(run.records.empty()) << run.output;
        EXPECT_EQ(run.records[0][1], "failed") << run.output;
        for (const auto& record : run.records)
            EXPECT_FALSE(record[0] == "menu" && record.size() > 1 &&
                         (record[1] == "&Brimlore" || record[1] == "Google"))
                << run.output; // the entries went with the expert
        EXPECT_EQ(Value("QuoteOfTheDay", "LastDate"), "<absent>");
        EXPECT_EQ(ReadWholeFile(IniPath()), c.ini);
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

// A favicon that cannot be cached (its cache file's name taken by a folder) costs its entry
// the picture, not the start: the entries stay, the settings and the day's quote are written.
TEST_F(Settings, AFaviconThatCannotBeCachedFailsNoStart) {
    LoopbackHttpServer server;
    server.Answer("/favicon.ico", LoopbackHttpServer::Reply(200, "image/x-icon", SolidIcon(0xFF)));
    RemoveSettingsFolders();
    // LoadFavicon is not set, so its default of 1 makes the start ask for the icon, from the
    // server inside this process.
    WriteIni("[QuoteOfTheDay]\r\nOnlyOnceActive=1\r\n[Google]\r\nFavicon=" +
             server.Url("/favicon.ico") + "\r\n");
    ::CreateDirectoryA((SettingsFolder() + "google.ico").c_str(), nullptr);
    // A file inside keeps the folder from being removed or replaced as if it were empty, so the
    // cache file cannot take its name.
    std::ofstream(SettingsFolder() + "google.ico\\inside") << "kept";
    HostRun run = RunHost("menu\n");
    ASSERT_FALSE(run.records.empty()) << run.output;
    EXPECT_EQ(run.records[0][1], "loaded") << run.output;
    bool google = false;
    for (const auto& record : run.records)
        google |= record[0] == "menu" && record.size() > 1 && record[1] == "Google";
    EXPECT_TRUE(google) << run.output;
    EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
    EXPECT_NE(ReadWholeFile(IniPath()).find(";Caption = "), std::string::npos);
    EXPECT_EQ(ReadWholeFile(SettingsFolder() + "google.ico\\inside"), "kept");
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
}
