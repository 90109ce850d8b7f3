// The user's own search sites: sections of the settings file named, in the order of the Help
// menu, by key "Sites" of section "Brimlore", which the user writes and the add-in only reads.
// Each listed section is a web site like the four built-in ones, with the same keys.
#pragma once

#include "Sections.h"
#include "SettingsFile.h"

#include <windows.h>
#include <optional>
#include <string>
#include <vector>

namespace brimlore {

// At most this many sites are listed; the rest of the list is skipped. The network worker
// (base/net/NetWorker) waits on every job's handles in one wait of at most MAXIMUM_WAIT_OBJECTS
// (64): its own wake, three for each favicon download (the work's wake, the exchange's stop and
// its socket or lookup event) and two for the quote probe. With the four built-in sites and 16
// listed ones that is 1 + 20 * 3 + 2 = 63 (64 with a held "help.ico" save), so every download
// of a start still wakes the worker at once; one site more and some would be polled. Each
// listed site also costs the start one more section and one more attempt at a cache file on
// the IDE's main thread.
inline constexpr size_t kMaxListedSites = 16;
// The longest section name a site's cache file is made from: the file's path, and the name of
// the copy that replaces it (CopyNameBeside), stay well within MAX_PATH.
inline constexpr size_t kMaxSiteNameBytes = 64;

// Why a name of the list is not a site.
enum class SiteSkip {
    kEmpty,        // nothing between two commas
    kOwnSection,   // a built-in site's section, or another of the add-in's own
    kNotAFileName, // a character no file name holds, or longer than kMaxSiteNameBytes
    kRepeated,     // the same name as an earlier one, letter case aside
    kBeyondLimit,  // after kMaxListedSites sites
};
const char* SiteSkipText(SiteSkip reason);

struct SkippedSite {
    std::string name;
    SiteSkip reason;
};
struct SiteList {
    std::vector<std::string> sections; // in the order of the list, blanks around them dropped
    std::vector<SkippedSite> skipped;  // in the order of the list
};

// The value of "Sites": names separated by commas, blanks around each ignored, compared without
// regard to letter case (as the profile functions compare section names), the characters of
// `codePage`.
SiteList ParseSiteList(const std::string& text, UINT codePage = CP_ACP);

// A listed site's icon cache file in the settings folder: "site-" + its section + ".ico". No
// built-in cache file starts with "site-", and ParseSiteList lets through only names that differ
// without regard to letter case and hold only characters of file names, so no two sites share
// a file.
std::string ListedSiteImageFile(const std::string& section);

// The default home page of a search address: its scheme, "//" and host (the address up to the
// first "/", "?" or "#" after "//"); nullopt when the address has no "//".
std::optional<std::string> HomeOfAddress(const std::string& address);
// The default favicon address of a home page: the home page + "/favicon.ico" (one slash between).
std::string FaviconOfHome(const std::string& home);

// Reads "Sites" of section "Brimlore" and traces every name it skips; an absent key lists none.
SiteList ReadSiteList(const SettingsFile& settings);

// A listed section, completed as the start completes the four: Caption (the section's name),
// Key and Shift (no shortcut), URL1 (HomeOfAddress of URL) and Active (1). URL has no default:
// without it the site has no entry (`hasUrl` false, traced) and URL1 is not completed.
struct ListedSite {
    std::string section;
    EntrySettings settings;
    bool hasUrl = false;
};
ListedSite ReadListedSite(SettingsFile& settings, const std::string& section);

// The default of a listed site's "Favicon": FaviconOfHome of its URL1 as the file holds it;
// nullopt when it has none.
std::optional<std::string> DefaultListedFaviconUrl(const SettingsFile& settings,
                                                   const std::string& section);

} // namespace brimlore
