/*
 * Runs the IDE twice in a process of its own, first against four favicon servers that answer
 * completely and then against four whose response head does not end, and judges the second run by
 * its difference from the first. BenchHostileHead owns the servers, writes the settings that point
 * at them and has WatchIde start and sample the process. The servers outlive both watches, since
 * the bytes sent and the state of the connections are read from them at the end.
 */
#include "HostileHeadBench.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/HostileHttpServer.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The script given to the IDE waits 1 s longer than this, so that the process is still there for
// the last sample.
constexpr int kWatchMs = 20000;
constexpr double kGoalGrowthMb = 16, kGoalCpuPercent = 5;

// The order ties each section to the URL of the same index, so `urls` must hold at least four.
constexpr const char* kSections[] = {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"};

// A settings file of the four web entries, active and fetching from `urls`, without the quote
// window.
void WriteFaviconSettings(const std::vector<std::string>& urls) {
    std::string text = "[Brimlore]\r\nLoadFavicon=1\r\nLanguage=0\r\n";
    for (size_t i = 0; i < 4; ++i)
        text += std::string("[") + kSections[i] + "]\r\nActive=1\r\nFavicon=" + urls[i] + "\r\n";
    text += "[QuoteOfTheDay]\r\nActive=0\r\n";
    // Removing the folders first keeps icons fetched in the healthy run from serving the hostile
    // one; the new settings file has to come after that.
    RemoveSettingsFolders();
    WriteSettingsFile(text);
}

// `ok` stays false when the process does not start or ends before the watch is over; the verdict
// is then NOT MET whatever the numbers say.
struct Figures {
    bool ok = false;
    double loadedMb = 0; // at 2 s, once the add-in has started its downloads
    double peakMb = 0, endMb = 0;
    double cpuMs = 0; // from 2 s to the end of the watch
};

// Starts the IDE in script mode for the watch, samples its process every 50 ms.
Figures WatchIde() {
    char temp[MAX_PATH], script[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "scr", 0, script);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the IDE is started on it.
    std::ofstream(script, std::ios::binary) << "wait " << kWatchMs + 1000 << "\n";
    const std::string cmd = IdeCommandLine("", script);

    PROCESS_INFORMATION pi{};
    Figures f;
    if (StartQuietly(cmd, pi)) {
        const double start = NowMs();
        double cpuAtLoad = 0;
        size_t peak = 0, last = 0;
        bool loaded = false;
        // The wait on the process is also the 50 ms pause between samples, and it ends the loop
        // early if the IDE exits.
        while (NowMs() - start < kWatchMs &&
               ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
            last = PrivateCommittedBytes(pi.hProcess);
            // Taken once, at the first sample from 2 s on; the CPU time used until then is
            // subtracted below, so that loading the add-in does not count.
            if (!loaded && NowMs() - start >= 2000) {
                loaded = true;
                f.loadedMb = last / 1048576.0;
                cpuAtLoad = ProcessCpuMs(pi.hProcess);
            }
            peak = std::max(peak, last);
        }
        f.ok = loaded && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
        f.cpuMs = ProcessCpuMs(pi.hProcess) - cpuAtLoad;
        f.peakMb = peak / 1048576.0;
        f.endMb = last / 1048576.0;
        // The script has about 1 s left here; the 30 s leave room for a slow shutdown before the
        // process is ended by force.
        if (::WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0)
            ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::DeleteFileA(script);
    return f;
}

} // namespace

void BenchHostileHead() {
    SettingsAside aside;
    std::printf("a hostile favicon host: the IDE's process memory and CPU over its first %d s "
                "(from 2 s on, once the add-in has loaded)\n",
                kWatchMs / 1000);
    std::fflush(stdout);

    std::vector<std::unique_ptr<HostileHttpServer>> healthy, hostile;
    std::vector<std::string> healthyUrls, hostileUrls;
    for (int i = 0; i < 4; ++i) {
        healthy.push_back(std::make_unique<HostileHttpServer>(
            HostileHttpServer::Complete(SolidIcon(0x203040 * (i + 1)))));
        healthyUrls.push_back(healthy.back()->Url());
        hostile.push_back(std::make_unique<HostileHttpServer>(HostileHttpServer::EndlessHead()));
        hostileUrls.push_back(hostile.back()->Url());
    }
    WriteFaviconSettings(healthyUrls);
    const Figures base = WatchIde();
    WriteFaviconSettings(hostileUrls);
    const Figures bad = WatchIde();

    for (const auto& [name, f] : {std::pair{"healthy: 4 hosts that answer at once", base},
                                  std::pair{"hostile: 4 hosts with an endless head", bad}})
        std::printf("  %-40s at 2 s %6.1f MB  peak %6.1f MB  at %d s %6.1f MB  CPU %6.0f ms%s\n",
                    name, f.loadedMb, f.peakMb, kWatchMs / 1000, f.endMb, f.cpuMs,
                    f.ok ? "" : "  WARNING: the IDE's run went wrong");
    size_t sent = 0;
    bool closed = true;
    for (auto& server : hostile)
        for (auto& c : server->Connections()) {
            sent += c.sent;
            closed = closed && c.closedAt != 0;
        }
    const double growth = bad.peakMb - base.peakMb;
    // The divisor is 18,000 ms: 720 ms more CPU than in the healthy run gives 4.0 %, while 900 ms
    // gives 5.0 % and misses the goal, as the comparison is strict.
    const double cpu = 100.0 * (bad.cpuMs - base.cpuMs) / (kWatchMs - 2000);
    const bool met = base.ok && bad.ok && growth < kGoalGrowthMb && cpu < kGoalCpuPercent;
    std::printf("  the hostile hosts sent %.1f KB in all; their connections %s\n", sent / 1024.0,
                closed ? "were all closed by the IDE" : "were NOT all closed");
    std::printf("  growth over the healthy start: %+.1f MB (peak), CPU %+.1f %% of a core\n",
                growth, cpu);
    std::printf("  goal: under %.0f MB and under %.0f %% of a core: %s\n", kGoalGrowthMb,
                kGoalCpuPercent, met && closed ? "met" : "NOT MET");
    std::fflush(stdout);
}
