#include "BadNetworkBench.h"
#include "BenchSupport.h"
#include "subsystems/icons/IconFile.h"
#include "tests/TestSupport.h"
#include "tests/support/BadNetwork.h"
#include "tests/support/LoopbackHttpServer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWatchMs = 15000;
constexpr double kGoalHeldMoreMs = 1200, kGoalPauseMs = 100;

constexpr const char* kSections[] = {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"};

// A settings file of the four web entries, active and fetching from `urls` (none: no
// favicons), with the quote window probing `quoteHost` (empty: no quote window; "*": no
// settings file at all, the first start with every default).
void WriteSettings(const std::vector<std::string>& urls, const std::string& quoteHost) {
    if (quoteHost == "*") return RemoveSettingsFolders();
    std::string text =
        "[Brimlore]\r\nLoadFavicon=" + std::string(urls.empty() ? "0" : "1") + "\r\nLanguage=0\r\n";
    for (size_t i = 0; i < 4; ++i) {
        text += std::string("[") + kSections[i] + "]\r\nActive=1\r\n";
        if (!urls.empty()) text += "Favicon=" + urls[i] + "\r\n";
    }
    text += "[QuoteOfTheDay]\r\n";
    text += quoteHost.empty()
                ? "Active=0\r\n"
                : "Code=<script src=\"http://" + quoteHost + "/data/1qotd.js\"></script>\r\n";
    RemoveSettingsFolders();
    WriteSettingsFile(text);
}

struct Figures {
    double held = -1, pause = -1;
};

// One IDE start on the prepared settings: when the add-in had loaded (ms after the IDE's
// process started) and the longest pause of the message loop in the first 15 s.
Figures RunIde() {
    HostRun run = RunHost(std::string("wait ") + std::to_string(kWatchMs) + "\nlongest-pause\n", {},
                          {}, kWatchMs + 60000);
    Figures f;
    int loaded = run.Find({"addin", "loaded"}), pause = run.Find({"longest-pause"});
    if (loaded >= 0) f.held = run.times[loaded];
    if (pause >= 0) f.pause = std::stod(run.records[pause][1]);
    if (loaded < 0 || pause < 0 || run.exitCode != 0)
        std::printf("  WARNING: the IDE's run went wrong (exit code %d):\n%s", run.exitCode,
                    run.output.c_str());
    return f;
}

} // namespace

void BenchBadNetwork() {
    SettingsAside aside;
    std::printf("a bad network: the IDE's start (ms after its process started until the add-in "
                "has loaded) and the longest pause of its message loop in the first %d s\n",
                kWatchMs / 1000);
    std::fflush(stdout);

    // A healthy start: four favicon hosts that answer at once, no cache files.
    std::vector<std::unique_ptr<LoopbackHttpServer>> healthy;
    std::vector<std::string> urls;
    for (int i = 0; i < 4; ++i) {
        healthy.push_back(std::make_unique<LoopbackHttpServer>());
        healthy.back()->Answer("/favicon.ico", {200, "image/x-icon", SolidIcon(0x102030 * i)});
        urls.push_back(healthy.back()->Url("/favicon.ico"));
    }
    WriteSettings(urls, "");
    const Figures base = RunIde();
    std::printf("  %-52s held %6.0f ms            longest pause %4.0f ms\n",
                "healthy: 4 favicon hosts that answer at once", base.held, base.pause);
    std::fflush(stdout);

    struct Kind {
        const char* name;
        // Makes four hosts of the kind (kept in `hold`); answers the settings' favicon addresses
        // and quote host, or no addresses and no host when the kind cannot be made here.
        std::function<bool(std::vector<std::shared_ptr<void>>& hold, std::vector<std::string>& urls,
                           std::string& quoteHost)>
            make;
    } kinds[] = {
        {"4 favicon hosts whose connects are never answered",
         [](auto& hold, auto& urls, auto&) {
             for (int i = 0; i < 4; ++i) {
                 auto port = std::make_shared<UnansweredPort>();
                 if (!port->ok()) return false;
                 urls.push_back(port->Url("/favicon.ico"));
                 hold.push_back(port);
             }
             return true;
         }},
        {"4 favicon hosts that accept and stay silent",
         [](auto& hold, auto& urls, auto&) {
             for (int i = 0; i < 4; ++i) {
                 auto server = std::make_shared<LoopbackHttpServer>();
                 server->Answer("/favicon.ico", LoopbackHttpServer::Reply().Silent());
                 urls.push_back(server->Url("/favicon.ico"));
                 hold.push_back(server);
             }
             return true;
         }},
        {"4 favicon hosts behind a silent name server",
         [](auto& hold, auto& urls, auto&) {
             auto names = std::make_shared<SilentNameServer>();
             if (!names->ok()) return false;
             hold.push_back(names);
             for (const char* host : {"google", "praxis", "forum", "msdn"})
                 urls.push_back(std::string("http://") + host + ".example/favicon.ico");
             return true;
         }},
        {"first start, defaults, silent name server",
         [](auto& hold, auto&, auto& quoteHost) {
             auto names = std::make_shared<SilentNameServer>();
             if (!names->ok()) return false;
             hold.push_back(names);
             quoteHost.assign(1, '*'); // not = "*": a false -Wrestrict warning in GCC 12
             return true;
         }},
        {"a quote host that never answers (no favicons)",
         [](auto& hold, auto&, auto& quoteHost) {
             auto port80 = std::make_shared<UnansweredPort>(80);
             if (!port80->ok()) return false;
             hold.push_back(port80);
             quoteHost = "127.0.0.1";
             return true;
         }},
    };
    bool allMet = base.held >= 0;
    for (const Kind& kind : kinds) {
        std::vector<std::shared_ptr<void>> hold;
        std::vector<std::string> faultUrls;
        std::string quoteHost;
        if (!kind.make(hold, faultUrls, quoteHost)) {
            std::printf("  %-52s cannot be made here (needs the tests' namespace)\n", kind.name);
            allMet = false;
            continue;
        }
        WriteSettings(faultUrls, quoteHost);
        Figures f = RunIde();
        bool met = f.held >= 0 && f.held - base.held <= kGoalHeldMoreMs && f.pause >= 0 &&
                   f.pause <= kGoalPauseMs;
        allMet = allMet && met;
        std::printf("  %-52s held %6.0f ms (%+6.0f)  longest pause %4.0f ms  %s\n", kind.name,
                    f.held, f.held - base.held, f.pause, met ? "" : "GOAL MISSED");
        std::fflush(stdout);
    }
    std::printf("  goal: held at most %.0f ms more than the healthy start, longest pause at most "
                "%.0f ms: %s\n",
                kGoalHeldMoreMs, kGoalPauseMs, allMet ? "met" : "NOT MET");
    std::fflush(stdout);
}
