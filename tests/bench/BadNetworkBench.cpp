#include "BadNetworkBench.h"
#include "subsystems/icons/IconFile.h"
#include "tests/support/BadNetwork.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWatchMs = 15000;
// Starts per case, each after a healthy one: the first watched for the longest pause, the
// others only until the add-in has loaded. A single start of the IDE varies by more than the
// goal on a busy machine, hence pairs and medians.
constexpr int kStarts = 5;
constexpr double kGoalHeldMoreMs = 100, kGoalPauseMs = 100;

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

// One IDE start on the prepared settings, watched for `watchMs`: when the add-in had loaded
// (ms after the IDE's process started) and the longest pause of the message loop meanwhile.
Figures RunOnce(int watchMs) {
    HostRun run = RunHost(std::string("wait ") + std::to_string(watchMs) + "\nlongest-pause\n", {},
                          {}, watchMs + 60000);
    Figures f;
    int loaded = run.Find({"addin", "loaded"}), pause = run.Find({"longest-pause"});
    if (loaded >= 0) f.held = run.times[loaded];
    if (pause >= 0) f.pause = std::stod(run.records[pause][1]);
    if (loaded < 0 || pause < 0 || run.exitCode != 0)
        std::printf("  WARNING: the IDE's run went wrong (exit code %d):\n%s", run.exitCode,
                    run.output.c_str());
    return f;
}

// How much longer the start is held on the fault's settings than on the healthy ones: kStarts
// pairs of IDE starts, a healthy one right before each fault's, so that the machine's drift
// meets both alike (the median of the pairs' differences), with the longest pause in the first
// 15 s of the fault's first start; and the add-in's own start in this process (library load to
// registered expert), as many pairs again and twice over.
struct Comparison {
    double healthy = -1, fault = -1, more = 1e9, pause = -1, addinMore = 1e9;
};
Comparison Compare(const std::function<void()>& healthy, const std::function<void()>& fault) {
    std::vector<double> healthyHeld, faultHeld, more, addinMore;
    Comparison c;
    for (int i = 0; i < kStarts; ++i) {
        healthy();
        Figures h = RunOnce(500);
        fault();
        Figures f = RunOnce(i == 0 ? kWatchMs : 500);
        if (i == 0) c.pause = f.pause;
        if (h.held < 0 || f.held < 0) return Comparison{};
        healthyHeld.push_back(h.held);
        faultHeld.push_back(f.held);
        more.push_back(f.held - h.held);
    }
    for (int i = 0; i < 2 * kStarts; ++i) {
        healthy();
        double h = WholeStart();
        fault();
        addinMore.push_back(WholeStart() - h);
    }
    c.healthy = Median(healthyHeld);
    c.fault = Median(faultHeld);
    c.more = Median(more);
    c.addinMore = Median(addinMore);
    return c;
}

} // namespace

void BenchBadNetwork() {
    SettingsAside aside;
    std::printf("a bad network: the IDE's start (ms after its process started until the add-in "
                "has loaded, median of %d starts, each after a healthy one), the longest pause of "
                "its message loop in the first %d s of the first of them (1 run), and the add-in's "
                "own start in a process of its own (median of %d pairs)\n",
                kStarts, kWatchMs / 1000, 2 * kStarts);
    std::fflush(stdout);

    // A healthy start: four favicon hosts that answer at once, no cache files.
    std::vector<std::unique_ptr<LoopbackHttpServer>> healthy;
    std::vector<std::string> urls;
    for (int i = 0; i < 4; ++i) {
        healthy.push_back(std::make_unique<LoopbackHttpServer>());
        healthy.back()->Answer("/favicon.ico", {200, "image/x-icon", SolidIcon(0x102030 * i)});
        urls.push_back(healthy.back()->Url("/favicon.ico"));
    }
    auto healthyStart = [&] { WriteSettings(urls, ""); };
    healthyStart();
    const Figures base = RunOnce(kWatchMs);
    std::printf("  %-52s held %6.0f ms            longest pause %4.0f ms\n",
                "healthy: 4 favicon hosts that answer at once", base.held, base.pause);
    std::fflush(stdout);

    // Each kind prepares its fault afresh before each of its starts (the hosts it made for the
    // start before let go first), and its healthy counterpart: the favicon faults against the
    // healthy favicon hosts, the first start against the same start without a name server (a
    // lookup that fails at once), the silent quote host against one that refuses at once.
    std::vector<std::shared_ptr<void>> hold;
    auto favicons = [&](auto makeUrl) {
        hold.clear();
        std::vector<std::string> faultUrls;
        for (int i = 0; i < 4; ++i)
            if (!makeUrl(faultUrls)) return false;
        WriteSettings(faultUrls, "");
        return true;
    };
    auto firstStart = [&](bool silentNames) {
        hold.clear();
        if (silentNames) {
            auto names = std::make_shared<SilentNameServer>();
            if (!names->ok()) return false;
            hold.push_back(names);
        }
        std::string all(1, '*'); // not = "*": a false -Wrestrict warning in GCC 12
        WriteSettings({}, all);
        return true;
    };
    struct Kind {
        const char* name;
        std::function<bool()> fault;
        std::function<void()> reference;
    } kinds[] = {
        {"4 favicon hosts whose connects are never answered",
         [&] {
             return favicons([&](std::vector<std::string>& urls) {
                 auto port = std::make_shared<UnansweredPort>();
                 hold.push_back(port);
                 urls.push_back(port->Url("/favicon.ico"));
                 return port->ok();
             });
         },
         healthyStart},
        {"4 favicon hosts that accept and stay silent",
         [&] {
             return favicons([&](std::vector<std::string>& urls) {
                 auto server = std::make_shared<LoopbackHttpServer>();
                 server->Answer("/favicon.ico", LoopbackHttpServer::Reply().Silent());
                 hold.push_back(server);
                 urls.push_back(server->Url("/favicon.ico"));
                 return true;
             });
         },
         healthyStart},
        {"4 favicon hosts behind a silent name server",
         [&] {
             hold.clear();
             auto names = std::make_shared<SilentNameServer>();
             if (!names->ok()) return false;
             hold.push_back(names);
             std::vector<std::string> urls;
             for (const char* host : {"google", "praxis", "forum", "msdn"})
                 urls.push_back(std::string("http://") + host + ".example/favicon.ico");
             WriteSettings(urls, "");
             return true;
         },
         healthyStart},
        {"first start, defaults, silent name server", [&] { return firstStart(true); },
         [&] { firstStart(false); }},
        {"a quote host that never answers (no favicons)",
         [&] {
             hold.clear();
             auto port80 = std::make_shared<UnansweredPort>(80);
             if (!port80->ok()) return false;
             hold.push_back(port80);
             WriteSettings({}, "127.0.0.1");
             return true;
         },
         [&] {
             hold.clear();
             WriteSettings({}, "127.0.0.2"); // nobody listens: refused at once
         }},
    };
    bool allMet = base.held >= 0;
    for (const Kind& kind : kinds) {
        if (!kind.fault()) {
            hold.clear();
            std::printf("  %-52s cannot be made here (needs the tests' namespace)\n", kind.name);
            allMet = false;
            continue;
        }
        Comparison c = Compare(kind.reference, [&] { kind.fault(); });
        hold.clear();
        bool met =
            c.fault >= 0 && c.more <= kGoalHeldMoreMs && c.pause >= 0 && c.pause <= kGoalPauseMs;
        allMet = allMet && met;
        std::printf("  %-52s held %6.0f ms against %6.0f (%+5.0f)  longest pause %4.0f ms  "
                    "add-in alone %+6.1f ms  %s\n",
                    kind.name, c.fault, c.healthy, c.more, c.pause, c.addinMore,
                    met ? "" : "GOAL MISSED");
        std::fflush(stdout);
    }
    std::printf("  goal: held at most %.0f ms more than a healthy start (the median of paired "
                "starts), longest pause at most %.0f ms: %s\n",
                kGoalHeldMoreMs, kGoalPauseMs, allMet ? "met" : "NOT MET");
    std::fflush(stdout);
}
