/*
 * Turns one listed site's settings section into a plan naming its cache file and favicon address;
 * nothing is downloaded here.
 */
#include "ListedSiteIcon.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/ListedSites.h"
#include "subsystems/settings/SettingsFile.h"

namespace brimlore {

MenuIconPlan PlanListedSiteIcon(int index, const std::string& section, const IconSource& source,
                                SettingsFile& settings) {
    MenuIconPlan plan;
    plan.index = index;
    plan.mode = source.mode;
    if (source.mode <= 0) return plan; // no favicons: nothing is read, written or fetched
    CreateFolderLevels(source.folder);
    // Joined as they stand: no separator is added between folder and file name.
    plan.path = source.folder + ListedSiteImageFile(section);
    plan.resources = source.resources;
    const char* name = section.c_str();
    if (settings.ValueExists(name, "Favicon")) {
        plan.url = settings.ReadString(name, "Favicon", "");
    } else if (std::optional<std::string> url = DefaultListedFaviconUrl(settings, section)) {
        plan.url = *url;
        // Saved so that the next plan finds the value above and no longer works out a default;
        // without a default nothing is written.
        settings.WriteString(name, "Favicon", plan.url);
    }
    return plan;
}

} // namespace brimlore
