#include "WholeRunBench.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Rounds of runs: a single run of the IDE varies by more than the goal on a busy machine, hence
// in each round one run of every kind, in an order that turns round every other round, and the
// medians of their differences.
constexpr int kRounds = 21;
constexpr double kGoalAddedMs = 15;
// Beyond this the do-nothing add-in against itself is too far from nothing, or its interval too
// wide, for the figure to tell the goal from noise.
constexpr double kNoiseMs = kGoalAddedMs / 3;
constexpr DWORD kRunDeadlineMs = 60000;
// Long enough for the quote window: it is made at the first tick of its one-second timer and
// shows once the IDE is ready; Esc closes it (elsewhere it changes nothing).
constexpr char kScript[] = "wait 2500\nkey Esc\nwait 100\nmenu\n";
constexpr char kCheckScript[] = "wait 2500\nwindows\nkey Esc\nwait 100\nwindows\nmenu\n";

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

// The median of `values` and the distribution-free 95 % interval around it (the order
// statistics that bracket the median).
struct Estimate {
    double median = 0, low = 0, high = 0;
};
Estimate Estimated(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const int n = static_cast<int>(values.size());
    if (n == 0) return {};
    const int k = std::max(0, static_cast<int>((n - 1.96 * std::sqrt(n)) / 2));
    return {values[n / 2], values[k], values[n - 1 - k]};
}

// The settings text with every address in its quote snippet pointed at 127.0.0.1, where the
// benchmark listens on port 80, so that the quote window's probe succeeds and the window shows.
std::string WithQuoteOnLoopback(std::string text) {
    const size_t code = text.find("\nCode=");
    const size_t end = text.find('\n', code + 1);
    for (size_t at = text.find("http://", code); code != std::string::npos && at < end;
         at = text.find("http://", at + 1)) {
        const size_t host = at + 7, slash = text.find_first_of("/\"'\r", host);
        text.replace(host, slash - host, "127.0.0.1");
    }
    return text;
}

bool QuoteWindowListed(const HostRun& run) {
    for (const auto& r : run.records)
        if (r.size() > 1 && r[0] == "window" && r[1] == "TQuote") return true;
    return false;
}

} // namespace

void BenchWholeRun() {
    SettingsAside aside;
    char temp[MAX_PATH], script[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    ::GetTempFileNameA(temp, "run", 0, script);
    std::ofstream(script, std::ios::binary) << kScript;
    quote_test::Winsock winsock;
    quote_test::Listener quoteHost(80);

    // The settings file as the first start with every default writes it, offline; the runs
    // measured are second starts on it, the quote snippet's host on loopback.
    RemoveSettingsFolders();
    const double first = RunIde("", script);
    const std::string defaults =
        WithQuoteOnLoopback(ReadWholeFile(SettingsFolder() + "Brimlore.ini"));
    std::string quoteOff = defaults;
    const std::string section = "[QuoteOfTheDay]\r\n";
    if (size_t at = quoteOff.find(section); at != std::string::npos)
        quoteOff.insert(at + section.size(), "Active=0\r\n");

    std::printf("whole run of the IDE (start, %.1f s with the quote window shown and closed, "
                "\"menu\", exit), the add-in's time added over the do-nothing add-in "
                "(test-addin.dll), offline but for a quote host on loopback (median of %d rounds, "
                "95 %% interval)\n",
                2.6, kRounds);
    if (!quoteHost.ok() || first < 0 || defaults.empty()) {
        std::printf("  cannot be measured here (port 80 of 127.0.0.1, the tests' namespace, and "
                    "a first start that writes the settings file are needed)\n");
        ::DeleteFileA(script);
        return;
    }
    // The window shows with every default and stays away with it off.
    struct Check {
        const std::string* settings;
        bool shows;
    } checks[] = {{&defaults, true}, {&quoteOff, false}};
    for (const Check& c : checks) {
        WriteSettingsFile(*c.settings);
        quoteHost.Drain();
        const HostRun run = RunHost(kCheckScript);
        if (QuoteWindowListed(run) != c.shows || run.exitCode != 0)
            std::printf("  WARNING: the quote window %s (exit code %d):\n%s",
                        c.shows ? "did not show" : "showed with it off", run.exitCode,
                        run.output.c_str());
    }

    // A round: the do-nothing add-in twice (the null pair), the add-in with every default and
    // with the quote window off.
    enum { kNullA, kDefaults, kQuoteOff, kNullB, kKinds };
    auto run = [&](int kind) {
        if (kind == kNullA || kind == kNullB) return RunIde("--addin test-addin.dll", script);
        WriteSettingsFile(kind == kDefaults ? defaults : quoteOff);
        quoteHost.Drain();
        return RunIde("", script);
    };
    std::vector<double> times[kKinds], nulls, added[kKinds];
    for (int round = 0; round < kRounds; ++round) {
        double t[kKinds];
        for (int i = 0; i < kKinds; ++i) {
            const int kind = round % 2 ? kKinds - 1 - i : i;
            t[kind] = run(kind);
        }
        if (std::any_of(t, t + kKinds, [](double v) { return v < 0; })) {
            std::printf("  WARNING: a run of round %d failed; the round is left out\n", round + 1);
            continue;
        }
        const double yardstick = (t[kNullA] + t[kNullB]) / 2;
        for (int kind = 0; kind < kKinds; ++kind)
            times[kind].push_back(t[kind]);
        nulls.push_back(t[kNullB] - t[kNullA]);
        added[kDefaults].push_back(t[kDefaults] - yardstick);
        added[kQuoteOff].push_back(t[kQuoteOff] - yardstick);
    }
    ::DeleteFileA(script);
    if (nulls.empty()) return;

    const Estimate null = Estimated(nulls);
    const double noise = std::max(std::fabs(null.median), (null.high - null.low) / 2);
    const bool noisy = noise > kNoiseMs;
    std::printf("  the do-nothing add-in, a run        %7.0f ms  (%zu rounds)\n",
                Median(times[kNullA]), nulls.size());
    std::printf("  null pair (it against itself)       %+7.1f ms  [%+.1f, %+.1f]\n", null.median,
                null.low, null.high);
    const char* verdict = "";
    for (int kind : {kDefaults, kQuoteOff}) {
        const Estimate e = Estimated(added[kind]);
        const char* says = noisy                    ? "cannot tell: too noisy"
                           : e.high <= kGoalAddedMs ? "met"
                           : e.low > kGoalAddedMs   ? "NOT MET"
                                                    : "cannot tell: the interval holds the goal";
        if (kind == kDefaults) verdict = says;
        std::printf("  %-35s %+7.1f ms  [%+.1f, %+.1f]  (a run %.0f ms)\n",
                    kind == kDefaults ? "every default, quote window shown" : "quote window off",
                    e.median, e.low, e.high, Median(times[kind]));
    }
    std::printf("  goal: every default at most %.0f ms added: %s\n", kGoalAddedMs, verdict);
    std::printf("  noise: the null pair %.1f ms from nothing at most (median or half its "
                "interval); above %.0f ms the machine is too noisy to tell%s\n",
                noise, kNoiseMs, noisy ? ", as it was" : "");
    std::fflush(stdout);
}
