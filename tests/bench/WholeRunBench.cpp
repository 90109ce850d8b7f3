#include "WholeRunBench.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pairs per case: a single run of the IDE varies by more than the goal on a busy machine, hence
// pairs whose order alternates, and the median of their ratios.
constexpr int kPairs = 51;
constexpr double kGoalRatio = 1.03;
constexpr DWORD kRunDeadlineMs = 60000;

// One whole run of the IDE with `args` on `script`, from its process's creation until it has
// ended, in milliseconds; -1 when it could not be started, failed or outlasted its deadline.
double RunIde(const std::string& args, const std::string& script) {
    const std::string cmd = IdeCommandLine(args, script);
    double took = -1;
    PROCESS_INFORMATION pi{};
    const double begin = NowMs();
    if (!StartQuietly(cmd, pi)) return took;
    if (::WaitForSingleObject(pi.hProcess, kRunDeadlineMs) == WAIT_OBJECT_0) {
        took = NowMs() - begin;
        DWORD exitCode = 1;
        if (!::GetExitCodeProcess(pi.hProcess, &exitCode) || exitCode != 0) took = -1;
    } else {
        ::TerminateProcess(pi.hProcess, 99);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return took;
}

struct Pairing {
    double with = -1, without = -1, ratio = -1;
};

// kPairs pairs of whole runs, the settings prepared by `prepare` before each run with the
// add-in, the run without it in the same pair (before it in every other pair).
Pairing Pair(const std::string& script, const std::function<void()>& prepare) {
    std::vector<double> with, without, ratios;
    for (int i = 0; i < kPairs; ++i) {
        double a = -1, b = -1;
        auto runWith = [&] {
            prepare();
            a = RunIde("", script);
        };
        auto runWithout = [&] { b = RunIde("--addin no-such-addin.dll", script); };
        if (i % 2 == 0)
            runWith(), runWithout();
        else
            runWithout(), runWith();
        if (a <= 0 || b <= 0) return Pairing{};
        with.push_back(a);
        without.push_back(b);
        ratios.push_back(a / b);
    }
    return {Median(with), Median(without), Median(ratios)};
}

} // namespace

void BenchWholeRun() {
    SettingsAside aside;
    char temp[MAX_PATH], script[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "run", 0, script);
    std::ofstream(script, std::ios::binary) << "menu\n";

    // The settings file as the first start with every default writes it; the runs measured are
    // second starts on it. Offline: every name lookup fails at once (Google's favicon, the quote
    // host), and the run ends before the quote window's first tick.
    RemoveSettingsFolders();
    const double first = RunIde("", script);
    const std::string defaults = ReadWholeFile(SettingsFolder() + "Brimlore.ini");
    std::string quoteOff = defaults;
    const std::string section = "[QuoteOfTheDay]\r\n";
    if (size_t at = quoteOff.find(section); at != std::string::npos)
        quoteOff.insert(at + section.size(), "Active=0\r\n");

    std::printf("whole run of the IDE (start, \"menu\", exit) with the add-in against without it, "
                "offline (median of %d pairs, paired ratio)\n",
                kPairs);
    struct Case {
        const char* name;
        const std::string* settings;
    } cases[] = {
        {"every default, second start", &defaults},
        {"every default, quote window off", &quoteOff},
    };
    bool met = first > 0 && !defaults.empty();
    for (const Case& c : cases) {
        const Pairing p = Pair(script, [&] { WriteSettingsFile(*c.settings); });
        const bool held = p.ratio > 0 && p.ratio <= kGoalRatio;
        if (c.settings == &defaults) met = met && held;
        std::printf("  %-34s %6.0f ms against %6.0f  ratio %5.3f  %s\n", c.name, p.with, p.without,
                    p.ratio, held ? "" : "GOAL MISSED");
        std::fflush(stdout);
    }
    std::printf("  goal: every default at most %.2fx the run without the add-in: %s\n", kGoalRatio,
                met ? "met" : "NOT MET");
    ::DeleteFileA(script);
}
