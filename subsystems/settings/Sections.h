// The sections of the settings file that the expert reads at start-up: each read with its
// defaults, and every missing key written back so that the file always lists every setting.
#pragma once

#include "Language.h"
#include "ProfileText.h"
#include "SettingsFile.h"

#include <optional>
#include <string>

namespace brimlore {

// A web search site: its section, the defaults that make its part of the file, and its icon.
// Everything that differs between the sites is here; the sites are the rows of kWebSites.
struct WebSite {
    const char* section;
    const char* caption;
    int key;                  // default virtual key
    int shift;                // default modifiers
    bool active;              // default of Active
    int iconIndex;            // its menu icon's number (FetchMenuIcon); 0 is the old-help entry's
    const char* imageFile;    // its icon's cache file in the settings folder
    TextPair homeHost;        // the host of the default home and favicon addresses, by language
    const char* searchHost;   // the host of the default search address; nullptr: homeHost
    TextPair searchPath;      // the default search address after its host, by language
    bool builtInIconFallback; // a failed favicon download shows the built-in icon
};

// The old-help entry's icon cache file (icon number 0).
inline constexpr char kHelpImageFile[] = "help.ico";

// A text that is the same in both languages.
constexpr TextPair Both(const char* text) {
    return {text, text};
}
inline constexpr char kForumSearchPath[] = "/search.php?search_keywords=[Topic]";

inline constexpr WebSite kGoogle{.section = "Google",
                                 .caption = "Google",
                                 .key = 113,
                                 .shift = 0,
                                 .active = true,
                                 .iconIndex = 1,
                                 .imageFile = "google.ico",
                                 .homeHost = {"www.google.com", "www.google.de"},
                                 .searchHost = nullptr,
                                 .searchPath = {"/search?hl=en&q=%2BDelphi+%2B[Topic]&meta=",
                                                "/search?hl=de&q=%2BDelphi+%2B[Topic]&meta="},
                                 .builtInIconFallback = false};
inline constexpr WebSite kDelphiPraxis{.section = "DelphiPraxis",
                                       .caption = "DelphiPraxis",
                                       .key = 113,
                                       .shift = 2,
                                       .active = false,
                                       .iconIndex = 2,
                                       .imageFile = "dp.ico",
                                       .homeHost = Both("www.delphipraxis.net"),
                                       .searchHost = nullptr,
                                       .searchPath = Both(kForumSearchPath),
                                       .builtInIconFallback = false};
inline constexpr WebSite kDelphiForum{.section = "Delphi-Forum",
                                      .caption = "Delphi-Forum",
                                      .key = 113,
                                      .shift = 1,
                                      .active = false,
                                      .iconIndex = 3,
                                      .imageFile = "df.ico",
                                      .homeHost = Both("www.delphi-forum.de"),
                                      .searchHost = nullptr,
                                      .searchPath = Both(kForumSearchPath),
                                      .builtInIconFallback = false};
inline constexpr WebSite kMsdn{
    .section = "MSDN",
    .caption = "MSDN",
    .key = 113,
    .shift = 3,
    .active = false,
    .iconIndex = 4,
    .imageFile = "msdn.ico",
    .homeHost = Both("msdn.microsoft.com"),
    .searchHost = "search.microsoft.com",
    .searchPath = Both("/search/results.aspx?qu=[Topic]&View=msdn&st=b&c=0&s=1&swc=0"),
    .builtInIconFallback = true};
// The web entries, in the order they stand in the Help menu.
inline constexpr const WebSite* kWebSites[] = {&kGoogle, &kDelphiPraxis, &kDelphiForum, &kMsdn};

// Default addresses, in the chosen language where the site has two.
std::string DefaultSearchUrl(const WebSite& site);
std::string DefaultHomeUrl(const WebSite& site);
std::string DefaultFaviconUrl(const WebSite& site);
// The default quote snippet of the chosen language; "[TimeStamp]" is filled in later.
std::string DefaultQuoteCode();

// A menu entry's settings: caption and the Key/Shift pair its shortcut is made of.
struct EntrySettings {
    std::string caption;
    int key = 0;
    int shift = 0;
    bool active = true;
};

struct QuoteSettings {
    std::string caption, code, waitMsg, okButton, onlyOnceText, lastDate;
    bool active = true;
    bool onlyOnceActive = false;
};

// The completion of one key, as every section's keys are completed. A text key is written with
// its default when absent (`written` becomes true then); Key when absent or not an integer; Shift
// and LoadFavicon when absent, not an integer or -1, the value read used for this start.
std::string CompleteString(SettingsFile& s, const char* section, const char* key,
                           const std::string& fallback, bool* written = nullptr);
int CompleteKey(SettingsFile& s, const char* section, int fallback);
int CompleteResettable(SettingsFile& s, const char* section, const char* key, int fallback);

// LoadFavicon of "Brimlore", completed; answers the favicon mode (values above 2 count as 1).
int ReadFaviconMode(SettingsFile& settings);
// Section "Help", completed. `captionWritten` becomes true when Caption was missing and written.
EntrySettings ReadHelpSettings(SettingsFile& settings, bool& captionWritten);
// A web section, completed.
EntrySettings ReadWebSettings(SettingsFile& settings, const WebSite& site);
// Section "QuoteOfTheDay": its texts completed, the other keys only read.
QuoteSettings ReadQuoteSettings(SettingsFile& settings);

// The four comment lines that explain the keys appended at the end of the text, in its own
// encoding and line ends, unless a line of it starts with ";" already.
void AddSettingsComments(ProfileText& text);
// The same on a file's bytes; nullopt when the file has a comment line.
std::optional<std::string> WithSettingsComments(const std::string& bytes);

} // namespace brimlore
