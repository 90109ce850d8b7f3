/*
 * Times the five menu icons in two ways: in this process, by calling FetchMenuIcon for entries 0
 * to 4, and as whole starts through WholeStart. WriteSettings points four web entries at a
 * loopback server, which first answers with icons and in the last phase stays silent. The phases
 * build on each other: the cold runs leave icon files in the settings folder for the warm runs,
 * and the silent runs delete the web entries' files again.
 */
#include "IconsBench.h"
#include "host/IdeServices.h"
#include "subsystems/icons/FaviconCache.h"
#include "subsystems/icons/IconFile.h"
#include "subsystems/settings/Folders.h"
#include "subsystems/settings/Language.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// `file` serves twice: as the path on the loopback server and as the name of the cache file in the
// settings folder, so both must stay the same for the deletions below to hit the right files.
struct Site {
    const char *section, *file;
    uint32_t color;
};
// The order matters: WriteSettings switches entries on from the top, so a count of 1 leaves Google
// alone active.
constexpr Site kSites[] = {{"Google", "google.ico", 0xC00000},
                           {"DelphiPraxis", "dp.ico", 0x00A000},
                           {"Delphi-Forum", "df.ico", 0x0000C0},
                           {"MSDN", "msdn.ico", 0xE0C000}};

// A settings file whose web entries are active as asked and fetch from `server`.
void WriteSettings(const LoopbackHttpServer& server, int loadFavicon, int activeEntries) {
    std::string text = "[Brimlore]\r\nLoadFavicon=" + std::to_string(loadFavicon) + "\r\n";
    // Each section gets its loopback address even when inactive. With activeEntries = 1 the loop
    // writes Active=1 for i = 0 and Active=0 for i = 1 to 3.
    for (int i = 0; i < 4; ++i)
        text += std::string("[") + kSites[i].section +
                "]\r\nActive=" + (i < activeEntries ? "1" : "0") +
                "\r\nFavicon=" + server.Url(std::string("/") + kSites[i].file) + "\r\n";
    // The quote is switched off so that its work does not count in the measured starts.
    text += "[QuoteOfTheDay]\r\nActive=0\r\n";
    WriteSettingsFile(text);
}

} // namespace

void BenchIcons() {
    constexpr int kRuns = 20, kFirstRuns = 5, kStartRuns = 10;
    // Declared before the server and before the first settings file is written, because the runs
    // below overwrite and delete files in the settings folder.
    SettingsAside aside;
    LoopbackHttpServer server;
    for (const Site& s : kSites)
        server.Answer(std::string("/") + s.file, {200, "image/x-icon", SolidIcon(s.color)});
    WriteSettings(server, 1, 4);
    brimlore::SetLanguageChoice(0);

    // The first start fetches the four favicons; Wine's WinHelp viewer has no icon number 1,
    // so "help.ico" is put in place afterwards for the old-help entry to have a file to load.
    brimlore::IconSource icons{1, SettingsFolder(), ::LoadLibraryA("brimlore.dll")};
    std::vector<double> firsts;
    for (int run = 0; run < kFirstRuns; ++run) {
        // Without these deletions only the first run would be a cold one. They come before
        // `begin`, so their cost stays out of the figure.
        for (const char* file : {"help.ico", "google.ico", "dp.ico", "df.ico", "msdn.ico"})
            ::DeleteFileA((SettingsFolder() + file).c_str());
        const double begin = NowMs();
        for (int index = 0; index <= 4; ++index)
            ::DestroyIcon(brimlore::FetchMenuIcon(index, icons));
        firsts.push_back(NowMs() - begin);
    }
    const double first = Median(firsts);
    if (!PathExists(SettingsFolder() + "help.ico"))
        std::ofstream(SettingsFolder() + "help.ico", std::ios::binary) << SolidIcon(0x808080);
    // Baseline for the request counts printed later; taken after the cold runs so that their
    // downloads are not counted.
    const int fetched = server.TotalRequests();

    std::printf("menu icons, five entries as construction asks for them, in this process (median "
                "of %d runs unless named)\n",
                kRuns);
    std::printf("  first start, 4 downloads from loopback:  %8.2f ms  (median of %d)\n", first,
                kFirstRuns);
    for (int mode : {1, 2}) {
        icons.mode = mode;
        // The medians are taken for each entry separately, so the five per-entry figures need not
        // add up to the median of the totals.
        std::vector<double> total, each[5];
        for (int run = 0; run < kRuns; ++run) {
            double start = NowMs();
            for (int index = 0; index <= 4; ++index) {
                double at = NowMs();
                HICON icon = brimlore::FetchMenuIcon(index, icons);
                // Read before the icon is destroyed: DestroyIcon counts in the total but not in
                // the entry's own time.
                each[index].push_back(NowMs() - at);
                if (!icon) std::printf("  WARNING: entry %d has no icon\n", index);
                ::DestroyIcon(icon);
            }
            total.push_back(NowMs() - start);
        }
        std::printf("  warm cache, LoadFavicon=%d:               %8.2f ms  (", mode, Median(total));
        for (int index = 0; index <= 4; ++index)
            std::printf("%s%.2f", index ? " / " : "", Median(each[index]));
        std::printf(" ms per entry)\n");
    }
    std::printf("  requests during the warm starts:         %8d\n",
                server.TotalRequests() - fetched);

    // The whole start of the add-in, with and without favicons, each in a process of its own.
    for (int loadFavicon : {1, 0}) {
        // Written once for all ten starts; the icon files from the runs above are still in the
        // folder.
        WriteSettings(server, loadFavicon, 4);
        std::vector<double> starts;
        for (int run = 0; run < kStartRuns; ++run)
            starts.push_back(WholeStart());
        std::printf(
            "  whole start, 4 active web entries, LoadFavicon=%d: %8.2f ms (median of %d)\n",
            loadFavicon, Median(starts), kStartRuns);
    }
    std::printf("  requests during the whole starts:        %8d\n",
                server.TotalRequests() - fetched);

    // Silent hosts: accepted connections that never answer; no cache files for the web entries.
    for (const Site& s : kSites)
        server.Answer(std::string("/") + s.file, LoopbackHttpServer::Reply().Silent());
    for (int active : {1, 4}) {
        std::vector<double> starts;
        for (int run = 0; run < kStartRuns; ++run) {
            // A cached icon would spare the start its request, and the silent host would then go
            // unnoticed, so the files go before every single run.
            for (const Site& s : kSites)
                ::DeleteFileA((SettingsFolder() + s.file).c_str());
            WriteSettings(server, 1, active);
            starts.push_back(WholeStart());
        }
        std::printf("  whole start, %d silent favicon host%s:      %8.2f ms (median of %d)\n",
                    active, active == 1 ? " " : "s", Median(starts), kStartRuns);
    }
    std::fflush(stdout);
}
