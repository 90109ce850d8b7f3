#include "HostileHeadBench.h"
#include "UnixProcess.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/HostileHttpServer.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWatchMs = 20000, kRuns = 3;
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

struct Figures {
    bool ok = false;
    double loadedMb = 0; // at 2 s, once the add-in has started its downloads
    double peakMb = 0, endMb = 0;
    double cpuMs = 0;    // from 2 s to the end of the watch
    double cpuAllMs = 0; // from the process's start to the end of the watch
};

// Starts the IDE with `args` in script mode for `watchMs`, with TEST_ADDIN_MODE `mode` (none:
// unset), and samples its process every 50 ms: the private memory from the Windows side, the
// CPU time from the system's accounting of its Unix process.
Figures WatchIde(const std::string& args, int watchMs, const char* mode = nullptr) {
    char temp[MAX_PATH], script[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "scr", 0, script);
    std::ofstream(script, std::ios::binary) << "wait " << watchMs + 1000 << "\n";
    const std::string cmd = IdeCommandLine(args, script);

    PROCESS_INFORMATION pi{};
    Figures f;
    ::SetEnvironmentVariableA("TEST_ADDIN_MODE", mode);
    const bool started = StartQuietly(cmd, pi);
    ::SetEnvironmentVariableA("TEST_ADDIN_MODE", nullptr);
    if (started) {
        const double start = NowMs();
        int pid = 0;
        double cpuAtLoad = -1, cpuLast = -1;
        size_t peak = 0, last = 0;
        while (NowMs() - start < watchMs &&
               ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
            if (!pid) pid = unix_process::PidWhoseCommandLineHas(script);
            if (pid) {
                const double cpu = unix_process::CpuMs(pid);
                if (cpu >= 0) cpuLast = cpu;
            }
            last = PrivateCommittedBytes(pi.hProcess);
            if (cpuAtLoad < 0 && NowMs() - start >= 2000) {
                cpuAtLoad = cpuLast;
                f.loadedMb = last / 1048576.0;
            }
            peak = std::max(peak, last);
        }
        f.ok =
            cpuAtLoad >= 0 && cpuLast >= 0 && ::WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
        f.cpuMs = cpuLast - cpuAtLoad;
        f.cpuAllMs = cpuLast;
        f.peakMb = peak / 1048576.0;
        f.endMb = last / 1048576.0;
        if (::WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0)
            ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::DeleteFileA(script);
    return f;
}

// The median of each figure over `runs` watches, the settings prepared by `prepare` before each.
Figures MedianWatch(int runs, const std::function<void()>& prepare) {
    std::vector<double> loaded, peak, end, cpu;
    Figures m;
    m.ok = true;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const Figures f = WatchIde("", kWatchMs);
        m.ok = m.ok && f.ok;
        loaded.push_back(f.loadedMb);
        peak.push_back(f.peakMb);
        end.push_back(f.endMb);
        cpu.push_back(f.cpuMs);
    }
    m.loadedMb = Median(loaded);
    m.peakMb = Median(peak);
    m.endMb = Median(end);
    m.cpuMs = Median(cpu);
    return m;
}

// The CPU reading must move when the IDE's process works: the do-nothing add-in spinning for a
// second in its entry point against the same add-in idle.
bool CheckCpuReading() {
    constexpr int kCheckMs = 3000;
    const Figures idle = WatchIde("--addin test-addin.dll", kCheckMs);
    const Figures spin = WatchIde("--addin test-addin.dll", kCheckMs, "spin");
    const double moved = spin.cpuAllMs - idle.cpuAllMs;
    // A busy machine gives the spinning thread less than the whole second; half of it shows.
    const bool follows = idle.ok && spin.ok && moved >= 500;
    std::printf("  check of the CPU reading (1 run each): the do-nothing add-in spinning 1 s in "
                "the IDE's process %6.0f ms, idle %6.0f ms (%+5.0f): %s\n",
                spin.cpuAllMs, idle.cpuAllMs, moved,
                follows ? "the reading follows the process" : "THE READING DOES NOT FOLLOW IT");
    std::fflush(stdout);
    return follows;
}

} // namespace

void BenchHostileHead() {
    SettingsAside aside;
    std::printf("a hostile favicon host: the IDE's process memory and CPU over its first %d s "
                "(from 2 s on, once the add-in has loaded; CPU from /proc of its Unix process; "
                "median of %d runs)\n",
                kWatchMs / 1000, kRuns);
    std::fflush(stdout);
    const bool cpuFollows = CheckCpuReading();

    std::vector<std::unique_ptr<HostileHttpServer>> healthy, hostile;
    std::vector<std::string> healthyUrls, hostileUrls;
    for (int i = 0; i < 4; ++i) {
        healthy.push_back(std::make_unique<HostileHttpServer>(
            HostileHttpServer::Complete(SolidIcon(0x203040 * (i + 1)))));
        healthyUrls.push_back(healthy.back()->Url());
        hostile.push_back(std::make_unique<HostileHttpServer>(HostileHttpServer::EndlessHead()));
        hostileUrls.push_back(hostile.back()->Url());
    }
    const Figures base = MedianWatch(kRuns, [&] { WriteFaviconSettings(healthyUrls); });
    const Figures bad = MedianWatch(kRuns, [&] { WriteFaviconSettings(hostileUrls); });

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
    const double cpu = 100.0 * (bad.cpuMs - base.cpuMs) / (kWatchMs - 2000);
    const bool met =
        cpuFollows && base.ok && bad.ok && growth < kGoalGrowthMb && cpu < kGoalCpuPercent;
    std::printf("  the hostile hosts sent %.1f KB in all; their connections %s\n", sent / 1024.0,
                closed ? "were all closed by the IDE" : "were NOT all closed");
    std::printf("  growth over the healthy start: %+.1f MB (peak), CPU %+.1f %% of a core\n",
                growth, cpu);
    std::printf("  goal: under %.0f MB and under %.0f %% of a core: %s\n", kGoalGrowthMb,
                kGoalCpuPercent, met && closed ? "met" : "NOT MET");
    std::fflush(stdout);
}
