// The sections of the settings file that the expert reads at start-up: each read with its
// defaults, and every missing key written back so that the file always lists every setting.
#pragma once

#include "SettingsFile.h"

#include <optional>
#include <string>

namespace brimlore {

// A web search site: its section and the defaults that do not depend on the language.
struct WebSite {
    const char* section;
    const char* caption;
    int key;               // default virtual key
    int shift;             // default modifiers
    bool active;           // default of Active
    int iconIndex;         // its menu icon's number (FetchMenuIcon); 0 is the old-help entry's
    const char* imageFile; // its icon's cache file in the settings folder
};

// The old-help entry's icon cache file (icon number 0).
inline constexpr char kHelpImageFile[] = "help.ico";

// clang-format off
inline constexpr WebSite kGoogle      {"Google",       "Google",       113, 0, true,  1, "google.ico"};
inline constexpr WebSite kDelphiPraxis{"DelphiPraxis", "DelphiPraxis", 113, 2, false, 2, "dp.ico"};
inline constexpr WebSite kDelphiForum {"Delphi-Forum", "Delphi-Forum", 113, 1, false, 3, "df.ico"};
inline constexpr WebSite kMsdn        {"MSDN",         "MSDN",         113, 3, false, 4, "msdn.ico"};
// clang-format on
// The web entries, in the order they stand in the Help menu.
inline constexpr const WebSite* kWebSites[] = {&kGoogle, &kDelphiPraxis, &kDelphiForum, &kMsdn};

// Default addresses (the Google ones in the chosen language).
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

// LoadFavicon of "Brimlore", completed; answers the favicon mode (values above 2 count as 1).
int ReadFaviconMode(SettingsFile& settings);
// Section "Help", completed. `captionWritten` becomes true when Caption was missing and written.
EntrySettings ReadHelpSettings(SettingsFile& settings, bool& captionWritten);
// A web section, completed.
EntrySettings ReadWebSettings(SettingsFile& settings, const WebSite& site);
// Section "QuoteOfTheDay": its texts completed, the other keys only read.
QuoteSettings ReadQuoteSettings(SettingsFile& settings);

// The file's bytes with the four comment lines that explain the keys appended (every line then
// ending in CR LF; CR LF, LF and a lone CR each end a line), unless it has a line starting with
// ";" already: then nullopt. The text keeps its encoding (UTF-16 with its byte-order mark stays
// UTF-16).
std::optional<std::string> WithSettingsComments(const std::string& bytes);

} // namespace brimlore
