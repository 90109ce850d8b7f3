#include "Sections.h"
#include "Folders.h"
#include "Language.h"
#include "base/Helpers.h"

#include <windows.h>
#include <cstring>
#include <iterator>
#include <vector>

namespace brimlore {

namespace {

// Default hosts of the quote services.
// The English snippet names two hosts: the service's home address in its leading comment (the
// first address, which the quote window's probe tests) and the host of its script.
constexpr char kEnglishQuoteHomeHost[] = "www.quotationspage.com";
constexpr char kEnglishQuoteScriptHost[] = "quotationspage.com";
constexpr char kGermanQuoteHost[] = "www.zitate.de";

constexpr const char* kComments[] = {
    ";Caption = Caption for Menuitem",
    ";Key = virtual key (example: F1=112)",
    ";Shift = ssShift=1, ssAlt=2, ssCtrl=4",
    ";URL = URL for the website, [Topic] will be replaced by the searchtopic",
};

} // namespace

// Text key, written with its default when absent ("~" marks absence: a stored "~" is written
// again with itself, which changes nothing but counts as a write).
std::string CompleteString(SettingsFile& s, const char* section, const char* key,
                           const std::string& fallback, bool* written) {
    // A line break is no value a line of the file can hold: it can only be the default, so one
    // read tells an absent key from a stored "~".
    constexpr char kAbsent[] = "\n";
    std::string value = s.ReadString(section, key, kAbsent);
    if (value != "~" && value != kAbsent) return value;
    if (value == kAbsent) value = fallback;
    s.WriteString(section, key, value);
    if (written) *written = true;
    return value;
}

// Key: the default is written when the key is absent or not an integer, and a stored -1 (in
// whatever form, 0xFFFFFFFF too) is written again as "-1".
int CompleteKey(SettingsFile& s, const char* section, int fallback) {
    int value = s.ReadInteger(section, "Key", fallback);
    if (s.ReadInteger(section, "Key", -1) == -1) s.WriteInteger(section, "Key", value);
    return value;
}

// Shift and LoadFavicon: the default is written when absent, not an integer or -1; the value
// read is used for this start (a stored -1 takes effect once).
int CompleteResettable(SettingsFile& s, const char* section, const char* key, int fallback) {
    int value = s.ReadInteger(section, key, fallback);
    if (s.ReadInteger(section, key, -1) == -1) s.WriteInteger(section, key, fallback);
    return value;
}

std::string DefaultSearchUrl(const WebSite& site) {
    std::string host = site.searchHost ? site.searchHost : LangText(site.homeHost);
    return "http://" + host + LangText(site.searchPath);
}

std::string DefaultHomeUrl(const WebSite& site) {
    return "http://" + LangText(site.homeHost);
}

std::string DefaultFaviconUrl(const WebSite& site) {
    return DefaultHomeUrl(site) + "/favicon.ico";
}

std::string DefaultQuoteCode() {
    std::string english =
        std::string("<!--JavaScript code for single Quote of the Day, http://") +
        kEnglishQuoteHomeHost + "/-->" + "<script language=\"javascript\" src=\"http://" +
        kEnglishQuoteScriptHost + "/data/1qotd.js?Reload=[TimeStamp]\"></script>" +
        " <!--End JavaScript Quotations code-->";
    std::string german = std::string("<script src=\"http://") + kGermanQuoteHost +
                         "/scripts/zitat.js?Reload=[TimeStamp]\"></script>" +
                         "<br> Das Zitat des Tages wird Ihnen pr\xE4sentiert von " +
                         "<a href=\"http://" + kGermanQuoteHost + "\">" + kGermanQuoteHost + "</a>";
    return LangText(english.c_str(), german.c_str());
}

int ReadFaviconMode(SettingsFile& settings) {
    int mode = CompleteResettable(settings, "Brimlore", "LoadFavicon", 1);
    return mode > 2 ? 1 : mode;
}

EntrySettings ReadHelpSettings(SettingsFile& settings, bool& captionWritten) {
    EntrySettings help;
    help.caption =
        CompleteString(settings, "Help", "Caption", LangText(kHelpCaption), &captionWritten);
    help.key = CompleteKey(settings, "Help", 112);
    help.shift = CompleteResettable(settings, "Help", "Shift", 2);
    // FileName: replaced by the default help file when absent, "~" or naming no file.
    std::string fileName = settings.ReadString("Help", "FileName", "~");
    if (fileName == "~" || !FileExists(fileName)) {
        std::string fallback = GetDefaultHelpFile();
        if (fallback != fileName || !settings.ValueExists("Help", "FileName"))
            settings.WriteString("Help", "FileName", fallback);
    }
    return help;
}

EntrySettings ReadWebSettings(SettingsFile& settings, const WebSite& site) {
    const char* section = site.section;
    EntrySettings web;
    web.caption = CompleteString(settings, section, "Caption", site.caption);
    web.key = CompleteKey(settings, section, site.key);
    web.shift = CompleteResettable(settings, section, "Shift", site.shift);
    CompleteString(settings, section, "URL", DefaultSearchUrl(site));
    CompleteString(settings, section, "URL1", DefaultHomeUrl(site));
    if (!settings.ValueExists(section, "Active"))
        settings.WriteBool(section, "Active", site.active);
    web.active = settings.ReadBool(section, "Active", false);
    return web;
}

QuoteSettings ReadQuoteSettings(SettingsFile& settings) {
    const char* section = "QuoteOfTheDay";
    QuoteSettings quote;
    quote.caption = CompleteString(settings, section, "Caption", LangText(kQuoteCaption));
    quote.code = CompleteString(settings, section, "Code", DefaultQuoteCode());
    quote.waitMsg = CompleteString(settings, section, "WaitMsg", LangText(kWaitMessage));
    quote.okButton = CompleteString(settings, section, "OkButton", "OK");
    quote.onlyOnceText = CompleteString(settings, section, "OnlyOnceText", LangText(kOnlyOnceText));
    quote.active = settings.ReadBool(section, "Active", true);
    quote.onlyOnceActive = settings.ReadBool(section, "OnlyOnceActive", false);
    quote.lastDate = settings.ReadString(section, "LastDate", "");
    return quote;
}

void AddSettingsComments(ProfileText& text) {
    if (text.HasCommentLine()) return; // the program's own or the user's
    text.Append(std::vector<std::string>(std::begin(kComments), std::end(kComments)));
}

std::optional<std::string> WithSettingsComments(const std::string& bytes) {
    ProfileText text = ProfileText::Parse(bytes);
    if (text.HasCommentLine()) return std::nullopt;
    AddSettingsComments(text);
    return text.Bytes();
}

} // namespace brimlore
