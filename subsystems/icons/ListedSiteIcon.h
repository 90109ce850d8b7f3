// The menu icon of a site the user listed (subsystems/settings/ListedSites): planned as the
// four built-in sites' are, from its section's "Favicon", into a cache file of its own; from
// then on it takes the same way (MenuIconPlan's checks, download, store and reading).
#pragma once

#include "FaviconCache.h"

#include <string>

namespace brimlore {

class SettingsFile;

// The first icon number of the listed sites, after the four built-in sites' 1 to 4; the listed
// site at place n of the list has number kFirstListedIconIndex + n.
inline constexpr int kFirstListedIconIndex = 5;

// Under the settings lock, on the main thread, as PlanMenuIcon: the cache file's path
// (ListedSiteImageFile), the section's "Favicon" read and, when missing, completed with its
// default (DefaultListedFaviconUrl; with none the address stays empty and the download fails).
// With no favicons (`source.mode` 0 or less) the plan is empty and nothing is read or written.
MenuIconPlan PlanListedSiteIcon(int index, const std::string& section, const IconSource& source,
                                SettingsFile& settings);

} // namespace brimlore
