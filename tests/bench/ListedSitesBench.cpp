/*
 * Compares the add-in's start with no listed site against one with the longest list allowed.
 * SettingsWith builds the settings text, Measure runs the starts on it and reduces them to three
 * medians, and BenchListedSites prints the two results side by side. Measure empties the settings
 * folders, so it may only run while a SettingsAside is alive.
 */
#include "ListedSitesBench.h"
#include "subsystems/settings/ListedSites.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <shlobj.h>

namespace {

constexpr int kRuns = 10;

// A settings file with `sites` listed sites, each with only its search address (nobody listens
// on port 1 of loopback), after `head`, the lines of section "Brimlore" besides "Sites".
std::string SettingsWith(int sites, const std::string& head) {
    std::string list, sections;
    for (int i = 0; i < sites; ++i) {
        // Measure builds the same names again for the icon files, so the two must agree. Two sites
        // give "Sites=Site0,Site1" and the sections [Site0] and [Site1].
        const std::string name = "Site" + std::to_string(i);
        list += (i ? "," : "") + name;
        sections +=
            "[" + name + "]\r\nURL=http://127.0.0.1:1/s" + std::to_string(i) + "?q=[Topic]\r\n";
    }
    std::string text = "[Brimlore]\r\n" + head;
    // With no sites the key is left out altogether rather than written empty.
    if (sites) text += "Sites=" + list + "\r\n";
    return text + "[QuoteOfTheDay]\r\nActive=0\r\n" + sections;
}

struct Figures {
    double first, second, warm;
};

Figures Measure(int sites) {
    Figures f{};
    std::vector<double> firsts, seconds, warms;
    for (int i = 0; i < kRuns; ++i) {
        // Each pair begins from nothing: the first start meets only the short file written here,
        // the second what the first left behind.
        RemoveSettingsFolders();
        WriteSettingsFile(SettingsWith(sites, "LoadFavicon=0\r\n"));
        firsts.push_back(WholeStart());
        seconds.push_back(WholeStart());
    }
    // Every active entry's icon from a fresh cache file: no download is due.
    RemoveSettingsFolders();
    WriteSettingsFile(SettingsWith(sites, "LoadFavicon=1\r\n"));
    const std::string icon = SolidIcon(0x00A000);
    // Written for zero sites too, so its cost is in both columns and drops out of the difference
    // per site. An ofstream creates no folder, hence the settings file goes first.
    std::ofstream(SettingsFolder() + "google.ico", std::ios::binary) << icon;
    for (int i = 0; i < sites; ++i)
        std::ofstream(SettingsFolder() + brimlore::ListedSiteImageFile("Site" + std::to_string(i)),
                      std::ios::binary)
            << icon;
    WholeStart(); // completes the file
    for (int i = 0; i < kRuns; ++i)
        warms.push_back(WholeStart());
    f.first = Median(firsts), f.second = Median(seconds), f.warm = Median(warms);
    return f;
}

} // namespace

void BenchListedSites() {
    SettingsAside aside;
    const Figures none = Measure(0), most = Measure(static_cast<int>(brimlore::kMaxListedSites));
    std::printf("start-up with sites of the user's list, library load to registered expert "
                "(median of %d runs)\n",
                kRuns);
    std::printf("                                    0 sites   %2d sites\n",
                static_cast<int>(brimlore::kMaxListedSites));
    std::printf("  first start (writes every key):  %8.2f   %8.2f ms\n", none.first, most.first);
    std::printf("  second start (nothing to write): %8.2f   %8.2f ms\n", none.second, most.second);
    // The extra time is spread over the sites: 20 ms without and 36 ms with 16 sites would print
    // 1.00 ms a site.
    std::printf("  second start, icons from cache:  %8.2f   %8.2f ms  (%.2f ms a site)\n",
                none.warm, most.warm, (most.warm - none.warm) / brimlore::kMaxListedSites);
}
