#include "MemoryBench.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;
// The limit itself still passes: a baseline of 20.0 MiB and a peak of 22.5 MiB meet the goal.
constexpr double kGoalMoreMiB = 2.5;

// The -1 marks a run without a reading, for example when the process did not start; the verdict
// tests for values above 0 to keep it out.
struct Peak {
    double workingSetMiB = -1, privateMiB = -1;
};

// Runs the IDE with `args` and a script that waits `ms`, reading its process's peaks until it
// has ended; the largest reading stands (Wine answers zeros once the process has gone).
Peak RunAndMeasure(const std::string& args, int ms) {
    char temp[MAX_PATH], script[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "mem", 0, script);
    std::ofstream(script, std::ios::binary) << "wait " << ms << "\n";
    const std::string cmd = IdeCommandLine(args, script);
    PROCESS_INFORMATION pi{};
    Peak peak;
    if (StartQuietly(cmd, pi)) {
        const ULONGLONG deadline = ::GetTickCount64() + ms + 60000;
        for (;;) {
            PROCESS_MEMORY_COUNTERS counters{};
            if (::GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters)) {
                peak.workingSetMiB =
                    std::max(peak.workingSetMiB, counters.PeakWorkingSetSize / 1048576.0);
                peak.privateMiB = std::max(peak.privateMiB, counters.PeakPagefileUsage / 1048576.0);
            }
            if (::WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) break;
            if (::GetTickCount64() > deadline) {
                ::TerminateProcess(pi.hProcess, 99);
                break;
            }
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::DeleteFileA(script);
    return peak;
}

// Takes the two medians separately, so they may come from different runs. A run without a reading
// counts as -1 and sorts first: of -1, -1, 30, 31, 32 the median is still 30, and three such runs
// make it -1.
Peak Median(const std::string& args, int ms, const std::function<void()>& prepare) {
    std::vector<double> workingSet, privateBytes;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        Peak p = RunAndMeasure(args, ms);
        workingSet.push_back(p.workingSetMiB);
        privateBytes.push_back(p.privateMiB);
    }
    // The `::` is needed: inside this namespace the plain name finds the function above, which
    // hides the one for vectors.
    return {::Median(workingSet), ::Median(privateBytes)};
}

// Four active web entries fetching from `server` (with `cached`: their files fresh already, so
// that nothing is downloaded), or without favicons (LoadFavicon=0) when `server` is null; no
// quote window.
void WriteFavicons(const LoopbackHttpServer* server, bool cached = false) {
    // Starts from nothing, so that icons left by the previous run cannot turn a download case into
    // a cached one.
    RemoveSettingsFolders();
    std::string text =
        std::string("[Brimlore]\r\nLoadFavicon=") + (server ? "1" : "0") + "\r\nLanguage=0\r\n";
    for (const char* section : {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"}) {
        text += std::string("[") + section + "]\r\nActive=1\r\n";
        if (server) text += "Favicon=" + server->Url(std::string("/") + section + ".ico") + "\r\n";
    }
    text += "[QuoteOfTheDay]\r\nActive=0\r\n";
    WriteSettingsFile(text);
    // The icons come last, because the removal above would delete them and an ofstream does not
    // create a missing folder.
    if (cached)
        for (const char* file : {"google.ico", "dp.ico", "df.ico", "msdn.ico"})
            std::ofstream(SettingsFolder() + file, std::ios::binary) << SolidIcon(0x4080C0);
}

} // namespace

void BenchMemory() {
    constexpr int kWaitMs = 3000;
    SettingsAside aside;
    LoopbackHttpServer server;
    for (const char* section : {"Google", "DelphiPraxis", "Delphi-Forum", "MSDN"})
        server.Answer(std::string("/") + section + ".ico",
                      {200, "image/x-icon", SolidIcon(0x4080C0)});
    std::printf("memory: the IDE's process peaks over its start and %d s (median of %d runs)\n",
                kWaitMs / 1000, kRuns);
    // What a first start with every default writes, offline: the settings of the second starts.
    RemoveSettingsFolders();
    RunAndMeasure("", 0);
    const std::string defaults = ReadWholeFile(SettingsFolder() + "Brimlore.ini");
    const Peak without = Median("--addin no-such-addin.dll", kWaitMs, [] {});
    std::printf("  %-44s working set %6.2f MiB  private %6.2f MiB\n", "without the add-in",
                without.workingSetMiB, without.privateMiB);
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"first start, every default", [] { RemoveSettingsFolders(); }},
        {"second start offline, every default",
         [&] {
             RemoveSettingsFolders();
             WriteSettingsFile(defaults);
         }},
        {"4 favicons downloaded, no quote window", [&] { WriteFavicons(&server); }},
        {"4 favicons cached, no download, no quote", [&] { WriteFavicons(&server, true); }},
        {"4 entries, no favicons, no quote window", [] { WriteFavicons(nullptr); }},
    };
    bool met = without.workingSetMiB > 0;
    for (const Case& c : cases) {
        const Peak with = Median("", kWaitMs, c.prepare);
        const double more = with.workingSetMiB - without.workingSetMiB;
        met = met && with.workingSetMiB > 0 && more <= kGoalMoreMiB;
        std::printf("  %-44s working set %6.2f MiB (%+5.2f)  private %6.2f MiB (%+5.2f)  %s\n",
                    c.name, with.workingSetMiB, more, with.privateMiB,
                    with.privateMiB - without.privateMiB,
                    more <= kGoalMoreMiB ? "" : "GOAL MISSED");
        std::fflush(stdout);
    }
    std::printf("  goal: the peak working set at most %.1f MiB above the IDE's without the add-in: "
                "%s\n",
                kGoalMoreMiB, met ? "met" : "NOT MET");
    // Where it goes: the system libraries that the add-in links and the IDE does not, each
    // loaded alone in the add-in's place (it has no entry point, so the IDE lets it go again,
    // after the peak), and a wizard library of nothing but its entry point.
    for (const char* library : {"test-addin.dll", "shell32.dll", "wininet.dll", "ws2_32.dll"}) {
        const Peak alone = Median(std::string("--addin ") + library, kWaitMs, [] {});
        std::printf("  %-44s working set %6.2f MiB (%+5.2f)  private %6.2f MiB (%+5.2f)\n",
                    (std::string("instead: ") + library).c_str(), alone.workingSetMiB,
                    alone.workingSetMiB - without.workingSetMiB, alone.privateMiB,
                    alone.privateMiB - without.privateMiB);
        std::fflush(stdout);
    }
}
