// The settings file at start-up: first start, second start, the write-back rules, the language
// choice, the settings folder and the default help file, against the real profile functions,
// registry and shell folders of the test prefix.
#include "base/Errors.h"
#include "base/Helpers.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "host/IdeServices.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Integers.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/ProfileText.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <shlobj.h>
#include <sstream>
#include <thread>

// The add-in's entry point, declared here so that FirstStartKilled can run the construction in its
// own process and stop it at a chosen step. The other tests reach it through RunHost.
extern "C" unsigned char __stdcall INITWIZARD0001(IBorlandIDEServices*, TWizardRegisterProc,
                                                  TWizardTerminateProc*);

using namespace brimlore;

namespace {

std::string IniPath() {
    return SettingsFolder() + "Brimlore.ini";
}

void WriteIni(const std::string& text) {
    WriteSettingsFile(text);
}

// Opens the file anew at each call, so it sees what a start or another writer has just left there.
// "<absent>" tells a missing key from an empty value.
std::string Value(const char* section, const char* key) {
    return SettingsFile(IniPath()).ReadString(section, key, "<absent>");
}

// The whole file a first start writes, in the English or German defaults (the quote window is
// created, and Google's favicon is asked for).
std::string FirstStartFile(bool german) {
    // The expected text is compared byte for byte, so section order, key order and line ends all
    // count. The language decides the Google address, the Help caption and the quote texts; the
    // other three sites are the same in both.
    std::string google = german ? "www.google.de" : "www.google.com";
    std::string lang = german ? "de" : "en";
    std::string quoteCode =
        german
            ? "<script src=\"http://www.zitate.de/scripts/zitat.js?Reload=[TimeStamp]\"></script>"
              "<br> Das Zitat des Tages wird Ihnen pr\xE4sentiert von <a "
              "href=\"http://www.zitate.de\">www.zitate.de</a>"
            : "<!--JavaScript code for single Quote of the Day, http://www.quotationspage.com/-->"
              "<script language=\"javascript\" "
              "src=\"http://quotationspage.com/data/1qotd.js?Reload=[TimeStamp]\"></script> "
              "<!--End JavaScript Quotations code-->";
    // Google is the one site that is active by default, and so the only section with a Favicon
    // line: the address is written when an icon is planned, which happens for active sites alone.
    // LoadFavicon=1 above is what allows it.
    std::string web = "[Google]\r\nCaption=Google\r\nKey=113\r\nShift=0\r\nURL=http://" + google +
                      "/search?hl=" + lang + "&q=%2BDelphi+%2B[Topic]&meta=\r\nURL1=http://" +
                      google + "\r\nActive=1\r\nFavicon=http://" + google +
                      "/favicon.ico\r\n"
                      "[DelphiPraxis]\r\nCaption=DelphiPraxis\r\nKey=113\r\nShift=2\r\n"
                      "URL=http://www.delphipraxis.net/search.php?search_keywords=[Topic]\r\n"
                      "URL1=http://www.delphipraxis.net\r\nActive=0\r\n"
                      "[Delphi-Forum]\r\nCaption=Delphi-Forum\r\nKey=113\r\nShift=1\r\n"
                      "URL=http://www.delphi-forum.de/search.php?search_keywords=[Topic]\r\n"
                      "URL1=http://www.delphi-forum.de\r\nActive=0\r\n"
                      "[MSDN]\r\nCaption=MSDN\r\nKey=113\r\nShift=3\r\n"
                      "URL=http://search.microsoft.com/search/"
                      "results.aspx?qu=[Topic]&View=msdn&st=b&c=0&s=1&swc=0\r\n"
                      "URL1=http://msdn.microsoft.com\r\nActive=0\r\n";
    // No OnlyOnceActive line is expected, since that value is stored when the window hides. The
    // comment lines close the file, after the last section.
    return "[Brimlore]\r\nLoadFavicon=1\r\n"
           "[Help]\r\nCaption=" +
           std::string(german ? "Brimlore" : "&Brimlore") +
           "\r\nKey=112\r\nShift=2\r\nFileName=\r\n" + web +
           "[QuoteOfTheDay]\r\nCaption=" + (german ? "Zitat des Tages" : "Quote of the Day") +
           "\r\nCode=" + quoteCode +
           "\r\nWaitMsg=" + (german ? "bitte warten..." : "please wait...") +
           "\r\nOkButton=OK\r\nOnlyOnceText=" +
           (german ? "Nur einmal am Tag anzeigen" : "show only once on day") +
           "\r\nLastDate=" + TodayMonthDayYear() +
           "\r\n"
           ";Caption = Caption for Menuitem\r\n"
           ";Key = virtual key (example: F1=112)\r\n"
           ";Shift = ssShift=1, ssAlt=2, ssCtrl=4\r\n"
           ";URL = URL for the website, [Topic] will be replaced by the searchtopic\r\n";
}

// Both are declared ahead because tests further up use them; their bodies stand in later parts of
// the unnamed namespace.
std::vector<std::string> NamesBesideTheFile();
bool KeepsLinesInOrder(const std::string& before, const std::string& after, size_t unit);

// Quote windows and favicon downloads stay out of these starts.
const char kQuiet[] = "[Brimlore]\r\nLoadFavicon=0\r\n[QuoteOfTheDay]\r\nActive=0\r\n";

// Whether the run's locale, as the test runner sets it (LC_ALL, which Wine's locale follows), is
// a German one: the language a start must choose when no setting names one.
bool GermanByTheRunsLocale() {
    char locale[64] = "";
    // The call returns 0 for a missing variable and the needed size, at least the buffer's, for
    // one that does not fit. The range check covers both, so a start is not judged against a
    // guessed language.
    const DWORD n = ::GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
    EXPECT_TRUE(n > 0 && n < sizeof locale) << "the run names no locale";
    return std::string(locale).rfind("de_", 0) == 0;
}

// The names beside the settings file that start with its own ("Brimlore.ini.*").
std::vector<std::string> NamesBesideTheFile();

// The file's identity (volume and index): a file that another took the place of has another.
std::string FileIdentity(const std::string& path) {
    // Asks for no access rights, just for the file's attributes, so the open does not conflict
    // with how another program holds the file. A failure gives an empty string, which would equal
    // another failure; SecondStartWritesNothing therefore checks for it first.
    UniqueFile file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

// Three kinds of state outlive a test: the settings folder, the registry key from which the
// default help file is taken, and the language choice, which is kept for the process. -1 marks the
// language as not yet decided. They are reset before and after each test.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        RemoveSettingsFolders();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Borland");
        SetLanguageChoice(-1);
    }
    void TearDown() override {
        RemoveSettingsFolders();
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Borland");
        SetLanguageChoice(-1);
    }
};

} // namespace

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

namespace {

// Writes the byte-order mark FF FE and then two bytes a character, low byte first, with a high
// byte of 0. This is right for ASCII input alone. A text of n characters becomes 2 + 2n bytes.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += c, out += '\0';
    return out;
}

} // namespace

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
        RemoveSettingsFolders();
        WriteIni(c.file);
        HostRun run = RunHost("menu\n");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        std::string text = ReadWholeFile(IniPath());
        // The case's encoding is read off its byte-order mark, and the result must agree with it:
        // a start neither turns a UTF-16 file into 8-bit text nor the reverse.
        bool wide = c.file.compare(0, 2, "\xFF\xFE") == 0;
        EXPECT_EQ(text.compare(0, 2, "\xFF\xFE") == 0, wide);
        if (wide) {
            EXPECT_EQ(text.size() % 2, 0u);
            // Every character of this file is ASCII: each high byte is 0.
            for (size_t i = 3; i < text.size(); i += 2)
                ASSERT_EQ(text[i], '\0') << "at " << i;
        }
        EXPECT_EQ(Value("Google", "Caption"), "Suche");
        EXPECT_EQ(Value("Google", "Key"), "120");
        EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
        EXPECT_EQ(Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        // The mark is cut from the encoded needle, since it stands once at the head of the file
        // and not before the comment lines.
        std::string comment = wide ? Utf16(";URL = URL").substr(2) : ";URL = URL";
        EXPECT_NE(text.find(comment), std::string::npos);
        EXPECT_FALSE(PathExists(IniPath() + ".new"));
    }
}

TEST_F(Settings, AFileAnotherProgramHoldsFailsTheStartOnlyWhenItCannotBeWritten) {
    // Held without delete sharing (an editor or viewer) the file cannot be renamed over, but it
    // can be written as the profile functions write it; held without write sharing it cannot be
    // written at all.
    const std::string original = std::string(kQuiet) + "[Google]\r\nCaption=Suche\r\nKey=120\r\n";
    struct Case {
        const char* name;
        DWORD share;
        bool loads;
    } cases[] = {
        {"held without sharing writes", FILE_SHARE_READ, false},
        {"held without sharing deletes", FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"held with every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(original);
        // The test itself plays the other program. The share flags say what others may do while
        // the handle is open, so it has to stay open for the whole run of the IDE.
        HANDLE held = ::CreateFileA(IniPath().c_str(), GENERIC_READ, c.share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        HostRun run = RunHost("menu\n");
        ::CloseHandle(held);
        EXPECT_EQ(run.exitCode, 0); // the IDE goes on
        ASSERT_FALSE(run.records.empty()) << run.output;
        EXPECT_EQ(run.records[0][1], c.loads ? "loaded" : "failed") << run.output;
        if (c.loads) {
            EXPECT_TRUE(KeepsLinesInOrder(original, ReadWholeFile(IniPath()), 1));
            EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
            EXPECT_EQ(Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        } else {
            ASSERT_GE(run.records[0].size(), 4u);
            EXPECT_NE(run.records[0][3].find("Unable to write to"), std::string::npos)
                << run.output;
            // A refused write must leave the old contents whole, not a shortened or half completed
            // file.
            EXPECT_EQ(ReadWholeFile(IniPath()), original);
        }
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

TEST_F(Settings, TwoIdesStartingAtOnceLoseNothing) {
    const std::string original = std::string(kQuiet) + ";my notes\r\n[Google]\r\nCaption=Suche\r\n"
                                                       "Key=120\r\n[Mine]\r\nX=1\r\n";
    constexpr int kRounds = 20;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RemoveSettingsFolders();
        WriteIni(original);
        // Each thread writes its own element, and both are read after the join, so no lock is
        // needed.
        HostRun runs[2];
        std::thread other([&runs] { runs[1] = RunHost("menu\n"); });
        runs[0] = RunHost("menu\n");
        other.join();
        for (const HostRun& run : runs)
            EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        struct Kept {
            const char *section, *key, *value;
        } kept[] = {
            {"Google", "Caption", "Suche"},
            {"Google", "Key", "120"},
            {"Mine", "X", "1"},
            {"Help", "Caption", "&Brimlore"},
            {"Help", "Shift", "2"},
            {"MSDN", "URL1", "http://msdn.microsoft.com"},
            {"Delphi-Forum", "Active", "0"},
            {"QuoteOfTheDay", "Active", "0"},
        };
        // Gathers the round into one flag: the user's comment, the user's values and the defaults
        // that either start fills in. A round in which one start overwrote the other's work loses
        // at least one of them and is counted once.
        bool whole = ReadWholeFile(IniPath()).find(";my notes\r\n") != std::string::npos;
        for (const Kept& k : kept)
            whole &= Value(k.section, k.key) == k.value;
        EXPECT_TRUE(whole) << ReadWholeFile(IniPath());
        lost += whole ? 0 : 1;
    }
    std::printf("two starts at once: %d of %d rounds lost something\n", lost, kRounds);
}

namespace {

// The settings phase of a start in the order construction runs it (the old-help section, the
// web sections with the favicon address of each active one, the quote texts and, for a quote
// window, LastDate), on the test prefix's settings file, as one phase; `beforeCommit` runs
// between the phase's reading and its commit.
void RunSettingsPhase(const std::function<void()>& beforeCommit = {}) {
    const std::string path = IniPath();
    SettingsPhase phase(path);
    bool commentsDue = false;
    QuoteSettings quote;
    {
        // The lock covers the reading and is released at the end of this block, then taken again
        // for the commit. `beforeCommit` therefore runs unlocked, as another program's save
        // between the two would.
        SettingsLock lock(path);
        RemoveLeftoverCopies(SettingsFolder(), AddinFileNames());
        phase.Read([&](SettingsFile& settings) {
            DecideLanguage(settings);
            const int mode = ReadFaviconMode(settings);
            // Set back inside the callback, so that the answer comes from its latest run.
            // ASaveByAnotherProgramDuringThePhaseIsNeverUndone depends on this: the first reading
            // lacks a Caption, the saved file has one, and no comment lines may be added.
            commentsDue = false;
            ReadHelpSettings(settings, commentsDue);
            for (const WebSite* site : kWebSites)
                if (ReadWebSettings(settings, *site).active && mode > 0)
                    PlanMenuIcon(site->iconIndex, IconSource{mode, SettingsFolder(), nullptr},
                                 settings);
            quote = ReadQuoteSettings(settings);
        });
    }
    SettingsFile settings = phase.File();
    // The window is due unless it is switched off, or limited to once a day with today's date
    // stored. Without the daily limit the date is written again on the same day. The write goes
    // into the phase and reaches the file with the commit.
    if (quote.active && !(quote.onlyOnceActive && quote.lastDate == TodayMonthDayYear()))
        settings.WriteString("QuoteOfTheDay", "LastDate", TodayMonthDayYear());
    if (beforeCommit) beforeCommit();
    SettingsLock lock(path);
    // The callback is the last edit of the text, made after the keys, so the comment lines end up
    // behind the last section.
    phase.Commit([&](ProfileText& text) {
        if (commentsDue) AddSettingsComments(text);
    });
}

std::vector<std::string> NamesBesideTheFile() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    // The pattern also matches Brimlore.ini itself, because Windows lets a closing ".*" stand for
    // no extension at all. The file is therefore left out by name below.
    HANDLE find = ::FindFirstFileA((IniPath() + ".*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do
        if (lstrcmpiA(found.cFileName, "Brimlore.ini") != 0) names.push_back(found.cFileName);
    while (::FindNextFileA(find, &found));
    ::FindClose(find);
    // The system promises no order, and the callers compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(SettingsComments, AppendedAfterEveryKindOfLineBreakUnlessTheFileHasComments) {
    const std::string comments = ";Caption = Caption for Menuitem\r\n"
                                 ";Key = virtual key (example: F1=112)\r\n"
                                 ";Shift = ssShift=1, ssAlt=2, ssCtrl=4\r\n"
                                 ";URL = URL for the website, [Topic] will be replaced by the "
                                 "searchtopic\r\n";
    // The lines with another line end.
    auto ends = [](const std::string& lines, const std::string& end) {
        std::string out;
        // Copies line by line, putting `end` in place of each CR LF: `next` is the break's
        // position and the following line starts two characters after it. The input has to end in
        // CR LF, as `comments` does, for the search to find a break each time.
        for (size_t at = 0, next; at < lines.size(); at = next + 2) {
            next = lines.find("\r\n", at);
            out += lines.substr(at, next - at) + end;
        }
        return out;
    };
    // The added lines take over the line end the file uses, and a last line without a break gets
    // one first: "[A]\r\nx=1" becomes "[A]\r\nx=1\r\n" and then the comments. A semicolon counts
    // as a comment only at the start of a line, where a lone CR or LF starts a line too.
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::string> expected; // nullopt: no comments added
    } cases[] = {
        {"empty", "", comments},
        {"CR LF", "[A]\r\nx=1\r\n", "[A]\r\nx=1\r\n" + comments},
        {"no break at the end", "[A]\r\nx=1", "[A]\r\nx=1\r\n" + comments},
        {"lone LF, kept", "[A]\nx=1\n", "[A]\nx=1\n" + ends(comments, "\n")},
        {"lone CR, kept", "[A]\rx=1\r", "[A]\rx=1\r" + ends(comments, "\r")},
        {"CR LF then a lone CR: an empty line", "[A]\r\n\rx=1", "[A]\r\n\rx=1\r\n" + comments},
        {"a comment after a lone CR", "[A]\r;mine\r\n", std::nullopt},
        {"a comment after a lone LF", "[A]\n;mine", std::nullopt},
        {"a comment first", ";mine\r\n[A]\r\n", std::nullopt},
        {"a semicolon inside a line", "[A]\r\nx=1;2\r\n", "[A]\r\nx=1;2\r\n" + comments},
        {"UTF-16 with a lone CR", Utf16("[A]\rx=1"), Utf16("[A]\rx=1\r" + ends(comments, "\r"))},
        {"UTF-16 with a comment", Utf16("[A]\r;mine"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithSettingsComments(c.file), c.expected) << c.name;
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

namespace {

void WriteBytesTo(const std::string& path, const std::string& bytes) {
    // Binary mode keeps a lone LF from being turned into CR LF, which would spoil the cases that
    // are about line ends.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ProfileRead(const std::string& path, const char* section, const char* key) {
    char value[512];
    DWORD n =
        ::GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value, path.c_str());
    // The string is built from the returned length and not up to a null, so the comparison covers
    // just what the profile function says it delivered.
    return std::string(value, n);
}

bool ProfileListsKey(const std::string& path, const char* section, const char* key) {
    char names[4096];
    ::GetPrivateProfileStringA(section, nullptr, "", names, sizeof names, path.c_str());
    // Without a key name the function returns the section's key names one after another, each
    // closed by a null, with an empty name at the end. The step is the name's length plus one.
    // Names are compared without regard to case, as profile keys are.
    for (const char* name = names; *name; name += lstrlenA(name) + 1)
        if (lstrcmpiA(name, key) == 0) return true;
    return false;
}

} // namespace

// The line editor against the profile functions themselves: what it reads of a file is what
// they read, and a file it writes a key into reads, through them, as the file they write.
TEST(SettingsText, ReadsAndWritesAKeyAsTheProfileFunctionsDo) {
    // Each case gives a file and one key to write into it. The case with nulls passes its length
    // of 20 by hand, because a plain literal would end at the first null.
    struct Case {
        const char* name;
        std::string file;
        const char *section, *key, *value;
    } cases[] = {
        {"a plain key", "[A]\r\nx=1\r\n", "A", "x", "2"},
        {"a new key before a blank line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3"},
        {"names in any case, blanks around", "[a]\r\n  X  =  1  \r\n", "A", "x", "5"},
        {"a section twice", "[A]\r\nx=1\r\n[A]\r\nx=2\r\ny=3\r\n", "A", "y", "4"},
        {"a key twice", "[A]\r\nx=1\r\nx=2\r\n", "A", "x", "9"},
        {"a comment with =", "[A]\r\n;x=1\r\n", "A", "x", "2"},
        {"a key without =", "[A]\r\nx\r\ny=1\r\n", "A", "x", "1"},
        {"text after the section's ]", "[A] junk\r\nx=1\r\n", "A", "y", "1"},
        {"blanks inside the brackets", "[ A ]\r\nx=1\r\n", "A", "x", "2"},
        {"a header without ]", "[A\r\nx=1\r\n[B]\r\ny=1\r\n", "B", "z", "2"},
        {"LF line ends", "[A]\nx=1\n[B]\ny=2\n", "B", "z", "1"},
        {"a lone CR inside a line", "[A]\rx=1\r\n[B]\r\ny=1\r\n", "A", "x", "2"},
        {"quoted values", "[A]\r\nx=\"q\"\r\ny='r'\r\nz=\"s\r\n", "A", "x", "\"t\""},
        {"blanks around a value written", "[A]\r\n", "A", "x", "  v  "},
        {"a new section after a last line without its end", "[A]\r\nx=1", "B", "y", "2"},
        {"an empty file", "", "A", "x", "1"},
        {"keys before any section", "x=1\r\n[A]\r\ny=2\r\n", "A", "x", "3"},
        {"the same value again", "[A]\r\nx = 1\r\n", "A", "x", "1"},
        {"= inside a value", "[A]\r\nx=a=b\r\n", "A", "y", "c=d"},
        {"tabs around", "[A]\r\n\tx\t=\t1\t\r\n", "A", "x", "7"},
        {"UTF-16", Utf16("[A]\r\nx=1\r\n"), "A", "y", "2"},
        {"a value and a name that end at a NUL", std::string("[A]\r\nx=1\0 2\r\ny\0z=3\r\n", 20),
         "A", "z", "4"},
        {"a line with an empty name ends the listing", "[A]\r\nx=1\r\n=v\r\ny=2\r\n", "A", "z",
         "3"},
        {"a key without = listed by a later line", "[A]\r\nx\r\nx=1\r\ny\r\n", "A", "z", "1"},
        {"names with letters beyond ASCII in another case", "[\xE4]\r\n\xC9=1\r\n", "\xC4", "\xE9",
         "2"},
        {"a new key beside one beyond ASCII", "[\xC4]\r\n\xE9=1\r\n", "\xE4", "\xF6", "3"},
    };
    // These pairs are asked of every file, whether it has them or not, so absent keys are compared
    // as well. The bytes beyond ASCII are upper and lower forms of the same letters, which checks
    // that both sides fold case alike.
    const char* probes[][2] = {{"A", "x"},       {"A", "y"},       {"A", "z"},
                               {"B", "y"},       {"B", "z"},       {"\xC4", "\xE9"},
                               {"\xE4", "\xC9"}, {"\xC4", "\xD6"}, {"\xE4", "\xF6"}};
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case, so that nothing the profile functions hold for one file
        // can answer for the next.
        const std::string base = std::string(temp) + "profile-" + std::to_string(++n);
        const std::string original = base + "-read.ini", theirs = base + "-theirs.ini",
                          ours = base + "-ours.ini";
        WriteBytesTo(original, c.file);
        WriteBytesTo(theirs, c.file);
        ProfileText text = ProfileText::Parse(c.file);
        for (auto& probe : probes) {
            EXPECT_EQ(text.Value(probe[0], probe[1]).value_or("<absent>"),
                      ProfileRead(original, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
            EXPECT_EQ(text.HasKey(probe[0], probe[1]),
                      ProfileListsKey(original, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
        }
        // The system's function writes its own copy of the file, and the result is the yardstick.
        // The call with three null pointers that follows flushes what it may still keep in memory.
        ASSERT_TRUE(::WritePrivateProfileStringA(c.section, c.key, c.value, theirs.c_str()));
        ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());
        // Works on a copy, because the unchanged text is needed as the "before" side of
        // KeepsTheFile.
        ProfileText written = text;
        written.Set(c.section, c.key, c.value);
        EXPECT_TRUE(KeepsTheFile(text, written, {{c.section, c.key, c.value}}));
        WriteBytesTo(ours, written.Bytes());
        // The two files are compared by what they read as and not by their bytes, since the line
        // editor may lay out a line differently from the system.
        for (auto& probe : probes)
            EXPECT_EQ(ProfileRead(ours, probe[0], probe[1]),
                      ProfileRead(theirs, probe[0], probe[1]))
                << probe[0] << "/" << probe[1];
        for (const std::string& path : {original, theirs, ours})
            ::DeleteFileA(path.c_str());
    }
}

// An absent key reads as its fallback the way the profile functions give it back.
TEST(SettingsText, AnAbsentKeyReadsAsTheProfileFunctionsGiveItsFallback) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string path = std::string(temp) + "profile-fallback.ini";
    WriteBytesTo(path, "[A]\r\nx=1\r\n");
    // Blanks and quotes at the edges are the point here: the profile functions treat a fallback by
    // rules of their own, and an absent key must read the same through the line editor. Paired,
    // unpaired, nested and mixed quotes are all represented.
    for (const char* fallback : {"~", "", " ", "   ", "  x  ", "x\t", "\t ", "\n", "\"q\"", "'a'  ",
                                 " \"q\" ", "\"", "''", "\"a'", "\"\"\"\"", "'x"}) {
        char value[64];
        DWORD n = ::GetPrivateProfileStringA("A", "y", fallback, value, sizeof value, path.c_str());
        EXPECT_EQ(FallbackReadOf(fallback), std::string(value, n)) << "\"" << fallback << "\"";
    }
    ::DeleteFileA(path.c_str());
}

TEST(SettingsText, TheCheckRefusesEveryTextThatLosesALine) {
    // Holds a comment, a blank line and two kinds of line end, each of which a careless rewrite
    // could change. One write replaces x and the other adds z, so the accepted text has both an
    // altered and a new line.
    const std::string file = "; mine = notes\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\n";
    const ProfileText before = ProfileText::Parse(file);
    const std::vector<ProfileWrite> writes = {{"A", "x", "5"}, {"B", "z", "6"}};
    ProfileText edited = before;
    for (const ProfileWrite& w : writes)
        edited.Set(w.section, w.key, w.value);
    const std::string good = edited.Bytes();
    // The changes are made on the accepted text, one at a time. As x=5 is as long as x=1, cutting
    // at the old file's size takes off as many bytes as the new z line added. The unchanged file
    // is refused too, because it lacks the values written.
    struct Case {
        const char* name;
        std::string after;
        bool keeps;
    } cases[] = {
        {"the keys written", good, true},
        {"lines added after", good + ";more\r\n", true},
        {"cut short", good.substr(0, good.size() - 5), false},
        {"cut at the first byte past the old size", good.substr(0, file.size()), false},
        {"a comment rewritten", "; mine=notes\r\n" + good.substr(good.find("[A]")), false},
        {"a blank line gone",
         good.substr(0, good.find("\r\n\r\n")) + good.substr(good.find("\r\n\r\n") + 2), false},
        {"a line end changed",
         good.substr(0, good.find("y=2\n")) + "y=2\r\n" + good.substr(good.find("y=2\n") + 4),
         false},
        {"a key's value missing", file, false},
        {"as UTF-16", Utf16(good), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepsTheFile(before, ProfileText::Parse(c.after), writes), c.keeps) << c.name;
}

namespace {

// Whether every line of `before` (ended at LF, `unit` bytes a character) stands in `after`, in
// its order, byte for byte with its line end.
bool KeepsLinesInOrder(const std::string& before, const std::string& after, size_t unit) {
    size_t from = 0;
    for (size_t at = 0; at < before.size();) {
        size_t end = at;
        // Steps a whole character at a time and looks at its first byte, which in little-endian
        // UTF-16 is the low one. The byte-order mark passes as an ordinary first character.
        while (end < before.size() && before[end] != '\n')
            end += unit;
        // Takes the line end along, both bytes of it in UTF-16, and stops at the end of the text
        // when the last line has no LF.
        end = std::min(before.size(), end + unit);
        // The search goes on behind the previous match, which enforces the order and makes two
        // equal lines in the old text need two in the new one.
        size_t found = after.find(before.substr(at, end - at), from);
        // A match must begin on a character boundary. In UTF-16 one at an odd offset would pair
        // the high byte of one character with the low byte of the next.
        if (found == std::string::npos || (found - 0) % unit != 0) return false;
        from = found + (end - at);
        at = end;
    }
    return true;
}

} // namespace

TEST_F(Settings, EveryLineTheStartDoesNotWriteStaysByteForByte) {
    // The user's lines in forms the profile functions would write otherwise.
    const std::string lines = std::string(";Caption = Caption for Menuitem\r\n") +
                              "[Brimlore]\r\nLoadFavicon = 0\r\n\r\n" +
                              "[QuoteOfTheDay]\r\n  Active=0  \r\n\r\n\r\n" +
                              "[Google]\r\nCaption = \"Suche\"\r\n; note = kept\r\nKey=120\r\n";
    // The same lines with each CR dropped, so that LF alone ends them.
    std::string lf;
    for (char c : lines)
        if (c != '\r') lf += c;
    // Cuts the two bytes of the mark, which leaves plain UTF-16 that has to be recognised by its
    // contents.
    std::string noBom = Utf16(lines).substr(2);
    struct Case {
        const char* name;
        std::string file;
        size_t unit;
        bool profileReadable; // the profile functions read it (the later lookups)
    } cases[] = {
        {"8-bit, CR LF", lines, 1, true},
        {"8-bit, LF", lf, 1, true},
        {"UTF-16 with its byte-order mark", Utf16(lines), 2, true},
        {"UTF-16 without a byte-order mark", noBom, 2, false},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + lines, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveSettingsFolders();
        WriteIni(c.file);
        RunSettingsPhase();
        const std::string after = ReadWholeFile(IniPath());
        EXPECT_TRUE(KeepsLinesInOrder(c.file, after, c.unit));
        EXPECT_EQ(after.compare(0, 2, c.file, 0, 2), 0); // the same encoding
        // Parsed by the line editor, because it reads all five encodings; the profile functions
        // are asked afterwards just where they can read the file.
        ProfileText text = ProfileText::Parse(after);
        EXPECT_EQ(text.Value("Google", "Caption"), "Suche");
        EXPECT_EQ(text.Value("Google", "Key"), "120");
        EXPECT_EQ(text.Value("Help", "Key"), "112");
        EXPECT_EQ(text.Value("MSDN", "URL1"), "http://msdn.microsoft.com");
        if (c.profileReadable) {
            EXPECT_EQ(Value("Google", "Caption"), "Suche");
            EXPECT_EQ(Value("Help", "Key"), "112");
        }
        EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    }
}

TEST_F(Settings, APhaseWritesNothingUntilItsCommitAndReadsSeeItsWrites) {
    WriteIni(kQuiet);
    const std::string before = ReadWholeFile(IniPath());
    {
        SettingsPhase phase(IniPath());
        phase.Read([](SettingsFile& settings) {
            settings.WriteString("Help", "Caption", " \"Mine\" ");
            settings.WriteInteger("Help", "Key", 120);
            settings.WriteString("Help", "Key", "121"); // the later value wins
            // A pending value reads as it would from the file, with the outer blanks and quotes
            // dropped: " \"Mine\" " comes back as Mine.
            EXPECT_EQ(settings.ReadString("Help", "Caption", "~"), "Mine");
            EXPECT_EQ(settings.ReadInteger("Help", "Key", 0), 121);
            EXPECT_TRUE(settings.ValueExists("Help", "Key"));
            EXPECT_EQ(settings.ReadBool("QuoteOfTheDay", "Active", true), false); // the file's
        });
        // Checked while the phase is still open and holds its three writes, then again after it is
        // gone.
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
        // The lock is held over the reading and the commit together, as nothing is meant to come
        // between them here.
        SettingsLock lock(IniPath());
        SettingsPhase phase(IniPath());
        bool commentsDue = false;
        phase.Read([&](SettingsFile& settings) { ReadHelpSettings(settings, commentsDue); });
        ASSERT_TRUE(commentsDue);
        // The comment lines are an extra, so an error in them may not cost the settings. Commit
        // has to catch the exception and trace it; one that came through would fail the test.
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

TEST_F(Settings, ASaveByAnotherProgramDuringThePhaseIsNeverUndone) {
    // The state that has to win. In the first case the phase read Key=99 and no Caption, so it
    // planned a default caption; the save brings Caption=Saved and Key=120, and both must stand.
    // Shift is in neither text and is filled in with 2.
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
        // The callback replaces the whole file after the reading and before the commit, so the
        // commit meets contents it has not seen.
        RunSettingsPhase([&] { WriteIni(saved); });
        EXPECT_TRUE(KeepsLinesInOrder(saved, ReadWholeFile(IniPath()), 1))
            << ReadWholeFile(IniPath());
        EXPECT_EQ(Value("Help", "Caption"), "Saved");
        EXPECT_EQ(Value("Help", "Key"), "120");
        EXPECT_EQ(Value("Mine", "X"), "1");
        EXPECT_EQ(Value("Help", "Shift"), "2"); // what the save lacks is completed
        EXPECT_EQ(ReadWholeFile(IniPath()).find(';'), std::string::npos); // Caption was there
    }
}

TEST_F(Settings, AReaderInALoopFailsNoCommit) {
    // Another IDE's lookups read the file through the profile functions outside the lock, which
    // hold it without delete sharing for a moment at every read.
    WriteIni(kQuiet);
    // Used by the reader thread and the test at once, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        char value[64];
        const std::string path = IniPath();
        while (!stop) {
            ::GetPrivateProfileStringA("Help", "Caption", "", value, sizeof value, path.c_str());
            ++reads;
        }
    });
    constexpr int kWrites = 200;
    int failed = 0;
    for (int i = 0; i < kWrites; ++i) {
        try {
            // Outside a phase each WriteString is a commit of its own, so the loop makes 200 of
            // them against the reader. A refusal is counted and not passed on, which lets the loop
            // finish and the thread be joined.
            SettingsFile(IniPath()).WriteString("Help", "Count", std::to_string(i));
        } catch (const AddinError&) {
            ++failed;
        }
    }
    constexpr int kStarts = 6;
    int startsFailed = 0;
    for (int i = 0; i < kStarts; ++i) {
        ::WritePrivateProfileStringA("Help", "Caption", nullptr, IniPath().c_str()); // due again
        HostRun run = RunHost("menu\n");
        // Counted and checked with EXPECT and not ASSERT: leaving the test here would destroy a
        // thread that is still joinable, and that ends the whole program.
        startsFailed += run.output.find("addin\tloaded") == std::string::npos;
        EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    }
    stop = true;
    reader.join();
    std::printf("under a reader loop (%d reads): %d of %d commits failed, %d of %d starts\n",
                reads.load(), failed, kWrites, startsFailed, kStarts);
    EXPECT_EQ(failed, 0);
    // The last value written, 199, so none of the later writes was lost either.
    EXPECT_EQ(Value("Help", "Count"), std::to_string(kWrites - 1));
    EXPECT_EQ(Value("Help", "Caption"), "&Brimlore");
}

TEST_F(Settings, AStartThatWritesOnManySectionsCostsLittleMoreThanOneThatDoesNot) {
    ASSERT_NE(RunHost("menu\n").output.find("addin\tloaded"), std::string::npos);
    std::string complete = ReadWholeFile(IniPath());
    // The opening line break makes a blank line between the settings and the added sections.
    std::string many = "\r\n"; // after a blank line
    for (int i = 0; i < 20000; ++i)
        many += "[S" + std::to_string(i) + "]\r\nk=v\r\n";
    const std::string key = "Key=112\r\n";
    ASSERT_NE(complete.find(key), std::string::npos);
    // Takes out the first Key=112, which is Help's, as the web sites use 113. The start then has
    // one key to write back into a file of more than 20,000 sections, while `complete` gives it
    // nothing to write.
    std::string lacking = complete;
    lacking.erase(lacking.find(key), key.size());
    auto timed = [&](const std::string& file) {
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            // Written anew in each round, since the first start completes the file and the second
            // would then have nothing to do. The better of the two times is kept, to lessen the
            // influence of other load.
            WriteIni(file + many);
            double start = CounterMs();
            HostRun run = RunHost("menu\n");
            best = std::min(best, CounterMs() - start);
            EXPECT_NE(run.output.find("addin\tloaded"), std::string::npos);
        }
        return best;
    };
    // The file that lacks the key is timed last, so the checks that follow look at the result of a
    // start that wrote.
    const double reading = timed(complete), writing = timed(lacking);
    EXPECT_EQ(Value("Help", "Key"), "112");
    EXPECT_NE(ReadWholeFile(IniPath()).find("[S19999]\r\nk=v\r\n"), std::string::npos);
    std::printf("20,000 sections: a start that writes %.0f ms, one that does not %.0f ms (%.2fx)\n",
                writing, reading, writing / reading);
    EXPECT_LT(writing, 3 * reading);
}

// Run with the settings folder on a file system of two 4 KB pages (tests/support/on-full-disk.sh):
// a 4,090-byte settings file leaves no room for a copy past its first page, so the disk is full
// at the first byte past the file's size. Skipped on any other disk.
class SettingsFullDisk : public Settings {
  protected:
    // The folder is created first because the free space can be asked only of a directory that
    // exists. The disk's total size decides, not the room left, so a large disk that happens to be
    // nearly full does not count.
    static bool OnTheSmallDisk() {
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        ULARGE_INTEGER free{}, total{};
        return ::GetDiskFreeSpaceExA(SettingsFolder().c_str(), &free, &total, nullptr) &&
               total.QuadPart <= 64 * 1024;
    }
};

TEST_F(SettingsFullDisk, AStartThatWouldGrowTheFileCutsNothing) {
    if (!OnTheSmallDisk()) GTEST_SKIP() << "not on the small disk";
    // 4,090 bytes that the start makes grow past the page, the user's last line at the end.
    std::string file = std::string(kQuiet) + "[Help]\r\nCaption=Mine\r\n";
    const std::string last = ";the user's last line\r\n";
    // Pads with one long comment line: the 3 are its semicolon and its CR LF, so all parts
    // together come to 4,090 bytes. The user's last line stands at the very end, where a shortened
    // file would lose it first.
    file += ";" + std::string(4090 - file.size() - last.size() - 3, 'x') + "\r\n" + last;
    ASSERT_EQ(file.size(), 4090u);
    WriteIni(file);
    HostRun run = RunHost("menu\n");
    ASSERT_FALSE(run.records.empty()) << run.output;
    EXPECT_EQ(run.records[0][1], "failed") << run.output; // no room: a write the system refuses
    EXPECT_EQ(ReadWholeFile(IniPath()), file);
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{});
    // A write that fits goes in.
    SettingsFile(IniPath()).WriteString("Help", "Caption", "Mina");
    // "Mina" is as long as "Mine", so the file keeps its 4,090 bytes and a copy of it still fits
    // one page.
    EXPECT_EQ(Value("Help", "Caption"), "Mina");
    EXPECT_NE(ReadWholeFile(IniPath()).find(last), std::string::npos);
}

TEST_F(Settings, StaleCopiesNeverBlockAStartAndTheNextStartRemovesLeftOvers) {
    const std::string ini = IniPath();
    // The one name earlier versions wrote their copies to, left as a file or a folder that holds
    // something; beside it what writers killed before their rename left, and what is no
    // writer's copy at all.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        RemoveSettingsFolders();
        ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
        if (folder) {
            ::CreateDirectoryA((ini + ".new").c_str(), nullptr);
            std::ofstream(ini + ".new\\inside") << "kept";
        } else {
            std::ofstream(ini + ".new") << "[Help]\r\nCaption=stale\r\n";
        }
        // Named as a writer names its copy, with three numbers before ".new"; the empty folder of
        // the same form beside it has to go as well. "user" is not such a number, so that file is
        // left alone, and so is the ".bak" folder.
        std::ofstream(ini + ".1234.56.7.new") << "[Help]\r\nCaption=stale\r\n";
        ::CreateDirectoryA((ini + ".99.98.1.new").c_str(), nullptr);
        ::CreateDirectoryA((ini + ".bak").c_str(), nullptr);
        std::ofstream(ini + ".user.new") << "not a copy";
        HostRun run = RunHost("menu\n");
        ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
        // The complete first-start text also proves that no stale copy was taken for the settings:
        // their Caption=stale appears nowhere.
        EXPECT_EQ(ReadWholeFile(ini), FirstStartFile(GermanByTheRunsLocale()));
        std::vector<std::string> left{"Brimlore.ini.bak", "Brimlore.ini.user.new"};
        // Placed second to keep the list sorted, as NamesBesideTheFile returns it. The folder
        // stays because something is in it, whereas the file of that name is removed.
        if (folder) left.insert(left.begin() + 1, "Brimlore.ini.new");
        EXPECT_EQ(NamesBesideTheFile(), left);
        if (folder) {
            EXPECT_EQ(ReadWholeFile(ini + ".new\\inside"), "kept");
        }
    }
}

// The copies of every file the add-in writes, by the names its writers give them: a copy goes
// once its writer is gone or it is older than a minute, never while a running writer may still
// be writing it.
TEST_F(Settings, TheSweepTakesEveryFilesLeftOversOfWritersGoneAndNoneInUse) {
    const std::string folder = SettingsFolder();
    const std::string me = std::to_string(::GetCurrentProcessId());
    char hex[16];
    // One form of the names holds the process id in hexadecimal: 4d2 is 4 * 256 + 13 * 16 + 2 =
    // 1234. The test's own id serves in both forms as a writer that is certainly running.
    wsprintfA(hex, "%lx", ::GetCurrentProcessId());
    // A file time counts units of 100 nanoseconds, ten million to the second. An hour is
    // 36,000,000,000 of them, more than 32 bits hold, hence the ULL. It is far beyond the minute
    // after which a copy is removed even if its writer runs.
    const uint64_t hour = 3600ULL * 10000000ULL; // in FILETIME ticks
    struct Case {
        std::string name;
        bool folderCopy, aged, goes;
    } cases[] = {
        {"Brimlore.ini.1234.56.7.new", false, false, true},   // writer gone
        {"google.ico.1234.56.7.new", false, false, true},     // writer gone
        {"google.ico.4d2-38-1.new", false, false, true},      // an earlier name, writer gone
        {"help.ico.1234.56.8.new", true, false, true},        // an empty folder
        {"msdn.ico." + me + ".9.1.new", false, false, false}, // its writer runs
        {"dp.ico." + std::string(hex) + "-9-2.new", false, false, false},
        {"df.ico." + me + ".9.3.new", false, true, true}, // a writer that runs, but long ago
        {"other.ico.1234.56.7.new", false, false, false}, // not the add-in's file
        {"google.ico.new.bak", false, false, false},
    };
    RemoveSettingsFolders();
    ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    WriteIni(kQuiet);
    for (const Case& c : cases) {
        const std::string path = folder + c.name;
        if (c.folderCopy)
            ::CreateDirectoryA(path.c_str(), nullptr);
        else
            std::ofstream(path) << "copy";
        if (c.aged) SetLastWriteAge(path, hour);
    }
    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    for (const Case& c : cases)
        EXPECT_EQ(PathExists(folder + c.name), !c.goes) << c.name;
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

namespace {

// A moment of a first start's one write at which its process ends.
struct KillMoment {
    const char* name;
    WriteStep step;
};

void PrintTo(const KillMoment& moment, std::ostream* out) {
    *out << moment.name;
}

class FirstStartKilled : public Settings, public ::testing::WithParamInterface<KillMoment> {};

// An exit code that the normal end, std::exit(0), does not give. If the chosen step is never
// reached the child ends with 0 and the check fails, instead of passing without a kill.
constexpr UINT kKilled = 77;

} // namespace

TEST_P(FirstStartKilled, TheNextStartCompletesTheFileWithItsComments) {
    // Fetched before the death test, whose statement runs in a child process. Changes to variables
    // there do not come back; what the child leaves behind is the settings folder, and that is
    // what the lines after it examine.
    const KillMoment moment = GetParam();
    const bool german = GermanByTheRunsLocale();
    ::SHCreateDirectoryExA(nullptr, SettingsFolder().c_str(), nullptr);
    EXPECT_EXIT(
        {
            // The add-in's own construction, through its entry point, in this process.
            SetConstructionStepHook([&](WriteStep step) {
                // TerminateProcess ends the child at once, without destructors or exit handlers,
                // so no clean-up of the add-in can run, just as when a process is killed from
                // outside.
                if (moment.step == step) ::TerminateProcess(::GetCurrentProcess(), kKilled);
            });
            auto services = host::Make<host::IdeServices>(host::MakeStandardMenu());
            BorlandIDEServices = services.get();
            TWizardTerminateProc terminate = nullptr;
            INITWIZARD0001(services.get(), nullptr, &terminate);
            std::exit(0);
        },
        ::testing::ExitedWithCode(kKilled), "");
    // The file is the old one (none: the write's first check makes it empty) or the whole new one.
    const std::string left = ReadWholeFile(IniPath());
    EXPECT_TRUE(left.empty() || left == FirstStartFile(german)) << left;
    // The rename is the moment at which the new text takes effect. At the five earlier steps the
    // file must still be empty, and at the last one it must be complete.
    EXPECT_EQ(left == FirstStartFile(german), moment.step == WriteStep::Renamed);

    HostRun run = RunHost("menu\n");
    ASSERT_NE(run.output.find("addin\tloaded"), std::string::npos) << run.output;
    EXPECT_EQ(ReadWholeFile(IniPath()), FirstStartFile(german));
    EXPECT_EQ(NamesBesideTheFile(), std::vector<std::string>{}); // the killed one's copy is gone
}

INSTANTIATE_TEST_SUITE_P(AtEachMoment, FirstStartKilled,
                         ::testing::Values(KillMoment{"BeforeTheCommit", WriteStep::Begun},
                                           KillMoment{"CommentsAdded", WriteStep::Commented},
                                           KillMoment{"TextChecked", WriteStep::Checked},
                                           KillMoment{"CopyMade", WriteStep::Copied},
                                           KillMoment{"CopyFlushed", WriteStep::Flushed},
                                           KillMoment{"CopyRenamed", WriteStep::Renamed}),
                         [](const ::testing::TestParamInfo<KillMoment>& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names and wants them unique, which is why the moments are named in
                             // one word.
                             return info.param.name;
                         });
