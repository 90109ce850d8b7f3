/*
 * Writes, runs and inspects the settings file for the settings tests. Some helpers put text into
 * the file or build the text a first start should leave; RunSettingsPhase drives the add-in's own
 * reading and commit over it; the others look at the result through the profile functions, as raw
 * lines or by file identity. The phase takes the settings lock twice, once to read and once to
 * commit, and leaves it free in between. Clean resets the folder, registry and language state that
 * tests share.
 */
#include "SettingsFixture.h"
#include "TestSupport.h"
#include "base/SharedFile.h"
#include "base/UniqueHandle.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/settings/Sections.h"
#include "subsystems/settings/SettingsLock.h"
#include "subsystems/settings/SettingsPhase.h"

#include <algorithm>
#include <fstream>

using namespace brimlore;

namespace settings_test {

std::string IniPath() {
    return SettingsFolder() + "Brimlore.ini";
}

void WriteIni(const std::string& text) {
    WriteSettingsFile(text);
}

std::string Value(const char* section, const char* key) {
    return SettingsFile(IniPath()).ReadString(section, key, "<absent>");
}

std::string FirstStartFile(bool german) {
    std::string google = german ? "www.google.de" : "www.google.com";
    std::string lang = german ? "de" : "en";
    // The umlaut is the single byte E4, as in Windows-1252, not UTF-8. The hex escape ends at the
    // "s" after it; a letter from a to f there would be taken into the escape.
    std::string quoteCode =
        german
            ? "<script src=\"http://www.zitate.de/scripts/zitat.js?Reload=[TimeStamp]\"></script>"
              "<br> Das Zitat des Tages wird Ihnen pr\xE4sentiert von <a "
              "href=\"http://www.zitate.de\">www.zitate.de</a>"
            : "<!--JavaScript code for single Quote of the Day, http://www.quotationspage.com/-->"
              "<script language=\"javascript\" "
              "src=\"http://quotationspage.com/data/1qotd.js?Reload=[TimeStamp]\"></script> "
              "<!--End JavaScript Quotations code-->";
    // Only Google is active, and only it has a Favicon line. Key 113 is F2, and Shift adds up the
    // values named in the file's closing comments: 3 for MSDN is ssShift (1) plus ssAlt (2).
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
    // The std::string around the first choice makes the rest a string concatenation, as two plain
    // literals cannot be added. LastDate is the day of this call, so a file written before
    // midnight differs from a text built after it.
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

bool GermanByTheRunsLocale() {
    char locale[64] = "";
    const DWORD n = ::GetEnvironmentVariableA("LC_ALL", locale, sizeof locale);
    // For a buffer that is too small the call returns the size it needs, so only 1 to 63 means
    // that a value was read.
    EXPECT_TRUE(n > 0 && n < sizeof locale) << "the run names no locale";
    return std::string(locale).rfind("de_", 0) == 0;
}

std::string FileIdentity(const std::string& path) {
    UniqueFile file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // A file that cannot be opened gives "", so two missing files compare as equal; check for ""
    // before comparing identities.
    if (!file || !::GetFileInformationByHandle(file.get(), &info)) return "";
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    // Each character gets a zero high byte, which is right for ASCII only: "A" becomes FF FE 41
    // 00. The zero is appended as a char, since a "\0" literal would append nothing.
    for (char c : ascii)
        out += c, out += '\0';
    return out;
}

void RunSettingsPhase(const std::function<void()>& beforeCommit) {
    const std::string path = IniPath();
    SettingsPhase phase(path);
    bool commentsDue = false;
    QuoteSettings quote;
    {
        // Held for this block only, so that beforeCommit below runs with the lock free and can act
        // as another program changing the file between reading and commit.
        SettingsLock lock(path);
        RemoveLeftoverCopies(SettingsFolder(), AddinFileNames());
        phase.Read([&](SettingsFile& settings) {
            DecideLanguage(settings);
            const int mode = ReadFaviconMode(settings);
            commentsDue = false;
            ReadHelpSettings(settings, commentsDue);
            // ReadWebSettings stands before the mode test so that every site's section is read
            // even when favicons are off; only the icon planning depends on the mode.
            for (const WebSite* site : kWebSites)
                if (ReadWebSettings(settings, *site).active && mode > 0)
                    PlanMenuIcon(site->iconIndex, IconSource{mode, SettingsFolder(), nullptr},
                                 settings);
            quote = ReadQuoteSettings(settings);
        });
    }
    SettingsFile settings = phase.File();
    // Without onlyOnceActive the date is written even when it is already today's; with it, a
    // window shown today leaves LastDate alone.
    if (quote.active && !(quote.onlyOnceActive && quote.lastDate == TodayMonthDayYear()))
        settings.WriteString("QuoteOfTheDay", "LastDate", TodayMonthDayYear());
    if (beforeCommit) beforeCommit();
    SettingsLock lock(path);
    // commentsDue was decided during the reading above and is acted on only here, under the second
    // lock.
    phase.Commit([&](ProfileText& text) {
        if (commentsDue) AddSettingsComments(text);
    });
}

std::vector<std::string> NamesBesideTheFile() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((IniPath() + ".*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    // A Windows pattern ending in ".*" also matches the name without a further extension, so the
    // settings file itself turns up and is left out here.
    do
        if (lstrcmpiA(found.cFileName, "Brimlore.ini") != 0) names.push_back(found.cFileName);
    while (::FindNextFileA(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytesTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ProfileRead(const std::string& path, const char* section, const char* key) {
    char value[512];
    DWORD n =
        ::GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value, path.c_str());
    // n leaves out the closing zero, and a value longer than 511 characters comes back cut to 511.
    // Give a full path: the profile functions look for a bare file name in the Windows folder.
    return std::string(value, n);
}

bool ProfileListsKey(const std::string& path, const char* section, const char* key) {
    char names[4096];
    ::GetPrivateProfileStringA(section, nullptr, "", names, sizeof names, path.c_str());
    // A null key lists the section's key names, each ended by a zero, with one more zero after the
    // last: "Key", "Shift", "". The empty name ends the loop.
    for (const char* name = names; *name; name += lstrlenA(name) + 1)
        if (lstrcmpiA(name, key) == 0) return true;
    return false;
}

bool KeepsLinesInOrder(const std::string& before, const std::string& after, size_t unit) {
    size_t from = 0;
    for (size_t at = 0; at < before.size();) {
        size_t end = at;
        while (end < before.size() && before[end] != '\n')
            end += unit;
        // Takes in the whole LF character, two bytes in UTF-16, and stops at the end of the text
        // when the last line has no LF.
        end = std::min(before.size(), end + unit);
        size_t found = after.find(before.substr(at, end - at), from);
        if (found == std::string::npos || (found - 0) % unit != 0) return false;
        // Searching on behind the match enforces the order and makes repeated lines need as many
        // copies. With lines a, b before and b, a after, a is found second and nothing is left for
        // b.
        from = found + (end - at);
        at = end;
    }
    return true;
}

void Settings::Clean() {
    RemoveSettingsFolders();
    ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Borland");
    // -1 stands for no language decided; the choice would otherwise last into the next test of the
    // same process.
    SetLanguageChoice(-1);
}

} // namespace settings_test
