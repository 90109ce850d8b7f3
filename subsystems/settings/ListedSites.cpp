#include "ListedSites.h"
#include "base/Diagnostics.h"
#include "base/Helpers.h"
#include "base/Url.h"

#include <cstring>

namespace brimlore {

namespace {

constexpr char kSitesSection[] = "Brimlore";
constexpr char kSitesKey[] = "Sites";
// Sections of the add-in's own besides the four sites': no listed site may share their keys.
constexpr const char* kOtherOwnSections[] = {"Brimlore", "Help", "QuoteOfTheDay"};
// What no file name holds besides the control characters.
constexpr char kNotInFileNames[] = "\\/:*?\"<>|";

bool IsOwnSection(const std::string& name) {
    for (const WebSite* site : kWebSites)
        if (CodePageEqualNoCase(name, site->section)) return true;
    for (const char* section : kOtherOwnSections)
        if (CodePageEqualNoCase(name, section)) return true;
    return false;
}

bool CanBeFileName(const std::string& name, UINT codePage) {
    if (name.size() > kMaxSiteNameBytes) return false;
    for (size_t at = 0; at < name.size();) {
        const size_t length = CharacterLength(std::string_view(name).substr(at), codePage);
        const unsigned char c = static_cast<unsigned char>(name[at]);
        // A double-byte character's trail byte may be any byte: it is no character of its own.
        if (length == 1 && (c < 0x20 || std::strchr(kNotInFileNames, c))) return false;
        at += length;
    }
    return true;
}

} // namespace

const char* SiteSkipText(SiteSkip reason) {
    switch (reason) {
    case SiteSkip::kEmpty:
        return "an empty name";
    case SiteSkip::kOwnSection:
        return "a section of the add-in's own";
    case SiteSkip::kNotAFileName:
        return "a name no cache file can have";
    case SiteSkip::kRepeated:
        return "listed before";
    case SiteSkip::kBeyondLimit:
        return "beyond the most sites the list takes";
    }
    return "";
}

SiteList ParseSiteList(const std::string& text, UINT codePage) {
    SiteList list;
    if (TrimBlanks(text).empty()) return list; // an empty list
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        const std::string name = TrimBlanks(text.substr(from, comma - from));
        std::optional<SiteSkip> skip;
        if (name.empty())
            skip = SiteSkip::kEmpty;
        else if (IsOwnSection(name))
            skip = SiteSkip::kOwnSection;
        else if (!CanBeFileName(name, codePage))
            skip = SiteSkip::kNotAFileName;
        else
            for (const std::string& earlier : list.sections)
                if (CodePageEqualNoCase(name, earlier)) skip = SiteSkip::kRepeated;
        if (!skip && list.sections.size() >= kMaxListedSites) skip = SiteSkip::kBeyondLimit;
        if (skip)
            list.skipped.push_back({name, *skip});
        else
            list.sections.push_back(name);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return list;
}

std::string ListedSiteImageFile(const std::string& section) {
    return "site-" + section + ".ico";
}

std::optional<std::string> HomeOfAddress(const std::string& address) {
    const size_t scheme = address.find("//");
    if (scheme == std::string::npos) return std::nullopt;
    return address.substr(0, address.find_first_of("/?#", scheme + 2));
}

std::string FaviconOfHome(const std::string& home) {
    const bool slash = !home.empty() && home.back() == '/';
    return home + (slash ? "" : "/") + "favicon.ico";
}

SiteList ReadSiteList(const SettingsFile& settings) {
    if (!settings.ValueExists(kSitesSection, kSitesKey)) return {};
    SiteList list = ParseSiteList(settings.ReadString(kSitesSection, kSitesKey, ""));
    for (const SkippedSite& skipped : list.skipped)
        Trace("settings file, listed sites",
              "Sites: \"" + skipped.name + "\" skipped, " + SiteSkipText(skipped.reason));
    return list;
}

ListedSite ReadListedSite(SettingsFile& settings, const std::string& section) {
    const char* name = section.c_str();
    ListedSite site;
    site.section = section;
    site.settings.caption = CompleteString(settings, name, "Caption", section);
    site.settings.key = CompleteKey(settings, name, 0);
    site.settings.shift = CompleteResettable(settings, name, "Shift", 0);
    const std::string url = settings.ReadString(name, "URL", "~");
    site.hasUrl = url != "~" || settings.ValueExists(name, "URL");
    if (!site.hasUrl) {
        Trace("settings file, listed sites", "site \"" + section + "\" has no URL and no entry");
    } else if (std::optional<std::string> home = HomeOfAddress(url)) {
        CompleteString(settings, name, "URL1", *home);
    } else if (!settings.ValueExists(name, "URL1")) {
        Trace("settings file, listed sites",
              "site \"" + section + "\": URL names no host, so URL1 has no default");
    }
    if (!settings.ValueExists(name, "Active")) settings.WriteBool(name, "Active", true);
    site.settings.active = settings.ReadBool(name, "Active", false);
    return site;
}

std::optional<std::string> DefaultListedFaviconUrl(const SettingsFile& settings,
                                                   const std::string& section) {
    const std::string home = settings.ReadString(section.c_str(), "URL1", "~");
    if (home == "~" && !settings.ValueExists(section.c_str(), "URL1")) return std::nullopt;
    return FaviconOfHome(home);
}

} // namespace brimlore
