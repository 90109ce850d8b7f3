// A bad network never holds the IDE's start nor freezes its window: favicon hosts and quote
// hosts that misbehave in the common ways (a port whose connects are never answered, a host
// that accepts and stays silent, a head trickled a byte at a time, an endless body, a name
// server that never answers), each through the IDE in script mode with what the user then sees;
// the whole-request bounds of the HTTP client and the probe; and unloading while a download or
// the probe is still pending. Everything is on loopback, inside the tests' own namespace, where
// /etc/resolv.conf names 127.0.0.1 (tools/in-namespace.sh).
#include "tests/support/BadNetwork.h"
#include "tests/support/InProcessIde.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"

#include "subsystems/icons/HttpClient.h"
#include "subsystems/icons/IconFile.h"
#include "subsystems/quote/QuoteProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace brimlore;
using namespace quote_test;
using Reply = LoopbackHttpServer::Reply;

namespace {

// The add-in's bounds on a bad network, with room for a loaded machine in the tests (the benchmark
// gives the figures).
constexpr double kHeldMoreMs = 1500;   // the start, against a healthy one (goal: 100)
constexpr double kDownloadMs = 10000;  // one download, from its start to its end
constexpr double kProbeMs = 1500;      // the quote probe, name lookup included
constexpr double kLateSlackMs = 1500;  // for the result to reach the menu
constexpr double kPauseMs = 250;       // the longest stop of the message loop (goal: 100)
constexpr double kUnloadMoreMs = 1000; // unloading while something is pending

// The built-in MSDN icon as brimlore.dll holds it.
std::string BuiltInIcon() {
    HMODULE dll = ::LoadLibraryExA("brimlore.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = dll ? ::FindResourceA(dll, "MSDN", MAKEINTRESOURCEA(10)) : nullptr;
    std::string icon;
    if (found)
        icon.assign(static_cast<const char*>(::LockResource(::LoadResource(dll, found))),
                    ::SizeofResource(dll, found));
    if (dll) ::FreeLibrary(dll);
    return icon;
}

// Google and MSDN active with these favicon addresses; no quote window.
std::string FaviconSettings(const std::string& google, const std::string& msdn) {
    return "[Brimlore]\r\nLoadFavicon=1\r\nLanguage=0\r\n[Google]\r\nFavicon=" + google +
           "\r\n[MSDN]\r\nActive=1\r\nFavicon=" + msdn + "\r\n[QuoteOfTheDay]\r\nActive=0\r\n";
}

// No favicons; the quote window's snippet names `host`, probed on port 80.
std::string QuoteSettings(const std::string& host) {
    return "[Brimlore]\r\nLoadFavicon=0\r\nLanguage=0\r\n[QuoteOfTheDay]\r\nCode=<script "
           "src=\"http://" +
           host + "/data/1qotd.js\"></script>\r\n";
}

// When the add-in had been loaded, in ms after the IDE started: how long its start was held.
double StartHeld(const HostRun& run) {
    int loaded = run.Find({"addin", "loaded"});
    return loaded < 0 ? 1e9 : run.times[loaded];
}

double LongestPause(const HostRun& run) {
    int at = run.Find({"longest-pause"});
    return at < 0 ? 1e9 : std::stod(run.records[at][1]);
}

// The image of entry `caption` in each `menu` listing of the run, with the listing's time.
struct Shown {
    double at;
    std::string image;
};
std::vector<Shown> Images(const HostRun& run, const std::string& caption) {
    std::vector<Shown> out;
    for (size_t i = 0; i < run.records.size(); ++i) {
        const auto& r = run.records[i];
        if (r.size() == 4 && r[0] == "menu" && r[1] == caption) out.push_back({run.times[i], r[3]});
    }
    return out;
}

// The first time after the start at which `caption` showed an image other than its first one;
// -1 when it never changed.
double ChangedAt(const HostRun& run, const std::string& caption) {
    std::vector<Shown> shown = Images(run, caption);
    for (const Shown& s : shown)
        if (s.image != shown.front().image) return s.at - StartHeld(run);
    return -1;
}

// A script that lists the Help menu, then awaits each of `awaits` in turn (an entry's caption,
// awaited until it shows another image than as the script began, and for at most how long) and
// lists the menu once more after each; then tells the longest pause.
std::string AwaitImages(const std::vector<std::pair<std::string, double>>& awaits) {
    std::string script = "menu\n";
    for (const auto& [caption, ms] : awaits)
        script +=
            "await-image " + caption + " " + std::to_string(static_cast<int>(ms)) + "\nmenu\n";
    return script + "longest-pause\n";
}

// A healthy start of the same kind: the favicons from a loopback server that answers at once.
double MeasureHealthyStart() {
    LoopbackHttpServer server;
    server.Answer("/g.ico", Reply(200, "image/x-icon", SolidIcon(0x00A000)));
    server.Answer("/m.ico", Reply(200, "image/x-icon", SolidIcon(0x0000C0)));
    RemoveSettingsFolders();
    WriteSettingsFile(FaviconSettings(server.Url("/g.ico"), server.Url("/m.ico")));
    HostRun run = RunHost("menu\n");
    RemoveSettingsFolders();
    return StartHeld(run);
}

// Where the run's healthy start is kept, in the tests' working folder (shared by the slots).
constexpr char kHealthyStartFile[] = "BadNetworkTest.healthy-start";

// The healthy start that the run measured once (RunSetup below, which ctest runs first); where
// the program runs on its own without it, measured once by this process.
double HealthyStart() {
    static double held = [] {
        std::string kept = ReadWholeFile(kHealthyStartFile);
        return kept.empty() ? MeasureHealthyStart() : std::stod(kept);
    }();
    return held;
}

} // namespace

TEST(RunSetup, HealthyStartOfTheRun) {
    ::DeleteFileA(kHealthyStartFile);
    const double held = MeasureHealthyStart();
    ASSERT_LT(held, 1e9) << "the healthy start never loaded the add-in";
    std::ofstream(kHealthyStartFile, std::ios::binary | std::ios::trunc) << held;
    std::printf("healthy start: %.0f ms\n", held);
}

namespace {

// ---- The faults, through the IDE

enum class Then {
    IconsSoon,        // both fresh icons as soon as they have come, the start not waiting
    IconsLater,       // both come later, once their slow host has answered
    OlderThenLater,   // both show their older cache files until the new icons come
    StockThenBuiltIn, // Google keeps 153; MSDN gets its built-in icon once its download failed
    NoQuoteWindow,    // the quote window never shows
};

struct Fault {
    const char* name;
    Then then;
    // Makes the fault and answers the settings that lead to it; what it keeps alive lives in
    // `hold` for as long as the run.
    std::function<std::string(std::vector<std::shared_ptr<void>>& hold)> make;
    bool needsNameServer = false;
};

std::string PrintName(const ::testing::TestParamInfo<Fault>& info) {
    return info.param.name;
}
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// Two favicons from a loopback server that answers each of them with `reply`; with `icons`,
// its body is Google's green icon and MSDN's blue one.
std::function<std::string(std::vector<std::shared_ptr<void>>&)> Serving(Reply reply,
                                                                        bool icons = false) {
    return [reply, icons](std::vector<std::shared_ptr<void>>& hold) {
        auto server = std::make_shared<LoopbackHttpServer>();
        Reply google = reply, msdn = reply;
        if (icons) google.body = SolidIcon(0x00A000), msdn.body = SolidIcon(0x0000C0);
        server->Answer("/g.ico", google);
        server->Answer("/m.ico", msdn);
        hold.push_back(server);
        return FaviconSettings(server->Url("/g.ico"), server->Url("/m.ico"));
    };
}

const Fault kFaults[] = {
    {"Healthy", Then::IconsSoon, Serving(Reply(200, "image/x-icon"), true)},
    {"SlowHostsRenewOlderFiles", Then::OlderThenLater,
     Serving(Reply(200, "image/x-icon").Delay(2000), true)},
    {"SlowHostsAnswerAfterTwoSeconds", Then::IconsLater,
     Serving(Reply(200, "image/x-icon").Delay(2000), true)},
    {"ConnectsNeverAnswered", Then::StockThenBuiltIn,
     [](std::vector<std::shared_ptr<void>>& hold) {
         auto port = std::make_shared<UnansweredPort>();
         hold.push_back(port);
         return FaviconSettings(port->Url("/g.ico"), port->Url("/m.ico"));
     }},
    {"AcceptedAndSilent", Then::StockThenBuiltIn, Serving(Reply().Silent())},
    {"HeadTrickledAByteAtATime", Then::StockThenBuiltIn,
     Serving(Reply(200, "image/x-icon", std::string(64, 'x')).Trickle(200))},
    {"EndlessBody", Then::StockThenBuiltIn,
     Serving(Reply(200, "image/x-icon", std::string(16, 'x')).Endless(100))},
    {"NameServerNeverAnswers", Then::StockThenBuiltIn,
     [](std::vector<std::shared_ptr<void>>&) {
         return FaviconSettings("http://favicons.example/g.ico", "http://favicons.example/m.ico");
     },
     true},
    {"QuoteHostNeverAnswers", Then::NoQuoteWindow,
     [](std::vector<std::shared_ptr<void>>& hold) {
         auto port80 = std::make_shared<UnansweredPort>(80);
         hold.push_back(port80);
         return port80->ok() ? QuoteSettings("127.0.0.1") : "";
     }},
    {"QuoteNameServerNeverAnswers", Then::NoQuoteWindow,
     [](std::vector<std::shared_ptr<void>>&) { return QuoteSettings("quotes.example"); }, true},
};

class BadNetwork : public ::testing::TestWithParam<Fault> {
  protected:
    void SetUp() override { RemoveSettingsFolders(); }
    void TearDown() override { RemoveSettingsFolders(); }
};

TEST_P(BadNetwork, NeverHoldsTheStartNorFreezesTheWindow) {
    const Fault& fault = GetParam();
    const double healthy = HealthyStart();
    std::unique_ptr<SilentNameServer> names;
    if (fault.needsNameServer) {
        names = std::make_unique<SilentNameServer>();
        if (!names->ok())
            GTEST_SKIP() << "needs the tests' namespace, whose resolver asks 127.0.0.1:53";
    }
    std::vector<std::shared_ptr<void>> hold;
    std::string settings = fault.make(hold);
    ASSERT_FALSE(settings.empty()) << "cannot make the fault (port 80 needs the namespace)";
    WriteSettingsFile(settings);
    if (fault.then == Then::OlderThenLater) // a week and a day old: renewed at this start
        for (const char* file : {"google.ico", "msdn.ico"}) {
            const std::string path = SettingsFolder() + file;
            std::ofstream(path, std::ios::binary) << SolidIcon(0xC00000);
            FILETIME now;
            ::GetSystemTimeAsFileTime(&now);
            uint64_t when =
                (uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime) - 8 * kTicksPerDay;
            FILETIME old{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
            HANDLE h = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                     0, nullptr);
            ::SetFileTime(h, nullptr, nullptr, &old);
            ::CloseHandle(h);
        }

    // What each case awaits, and for how long at most: what must come, until it came; what must
    // not come, until it could no longer.
    std::string script;
    switch (fault.then) {
    case Then::IconsSoon: // both come as soon as their healthy hosts have answered
        script = AwaitImages({{"Google", kLateSlackMs}, {"MSDN", kLateSlackMs}});
        break;
    case Then::IconsLater: // both change once their host has answered, two seconds on
        script = AwaitImages({{"Google", 2000 + kLateSlackMs}, {"MSDN", 2000 + kLateSlackMs}});
        break;
    case Then::OlderThenLater: // the older files as the add-in loads, then the new ones once
                               // their host has answered, two seconds on
        script = "menu\n";
        script += "await-change Google " + std::to_string(static_cast<int>(2000 + kLateSlackMs)) +
                  "\nmenu\n" + "await-change MSDN " +
                  std::to_string(static_cast<int>(2000 + kLateSlackMs)) + "\nmenu\n" +
                  "longest-pause\n";
        break;
    case Then::StockThenBuiltIn: // MSDN's download fails within its bound, and so does Google's,
                                 // whose failure then changes nothing
        script = AwaitImages({{"MSDN", kDownloadMs + kLateSlackMs}, {"Google", kLateSlackMs}});
        break;
    case Then::NoQuoteWindow: // the probe starts at the first tick, a second after the start,
                              // and ends within its bound
        script = "await TQuote " +
                 std::to_string(static_cast<int>(1000 + kProbeMs + kLateSlackMs)) +
                 "\nwindows\nlongest-pause\n";
        break;
    }
    HostRun run = RunHost(script);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    if (names) {
        EXPECT_TRUE(names->Asked()) << "the name server was never asked";
    }
    EXPECT_LT(StartHeld(run), healthy + kHeldMoreMs) << "healthy start: " << healthy << " ms";
    EXPECT_LT(LongestPause(run), kPauseMs) << run.output;
    std::printf("%s: start held %.0f ms (healthy %.0f ms), longest pause %.0f ms, Google changed "
                "at %.0f ms, MSDN at %.0f ms\n",
                fault.name, StartHeld(run), healthy, LongestPause(run), ChangedAt(run, "Google"),
                ChangedAt(run, "MSDN"));

    std::vector<Shown> google = Images(run, "Google"), msdn = Images(run, "MSDN");
    const std::string folder = SettingsFolder();
    switch (fault.then) {
    case Then::IconsSoon:
        ASSERT_FALSE(google.empty() || msdn.empty()) << run.output;
        EXPECT_NE(google.back().image, "153");
        EXPECT_NE(msdn.back().image, "153");
        EXPECT_LT(ChangedAt(run, "Google"), kLateSlackMs);
        EXPECT_LT(ChangedAt(run, "MSDN"), kLateSlackMs);
        EXPECT_EQ(ReadWholeFile(folder + "google.ico"), SolidIcon(0x00A000));
        break;
    case Then::OlderThenLater:
    case Then::IconsLater:
        ASSERT_FALSE(google.empty() || msdn.empty()) << run.output;
        if (fault.then == Then::IconsLater) {
            EXPECT_EQ(google.front().image, "153"); // nothing older to show meanwhile
            EXPECT_EQ(msdn.front().image, "153");
            EXPECT_GT(ChangedAt(run, "Google"), 0);
            EXPECT_LT(ChangedAt(run, "Google"), 2000 + kLateSlackMs);
        } else {
            // The listing as the add-in has loaded, then after the new ones' awaits.
            ASSERT_EQ(google.size(), 3u) << run.output;
            ASSERT_EQ(msdn.size(), 3u) << run.output;
            EXPECT_NE(google[0].image, "153"); // the older files at once
            EXPECT_NE(msdn[0].image, "153");
            EXPECT_NE(google[0].image, msdn[0].image);
            EXPECT_NE(google.back().image, google[0].image); // then the new ones
            EXPECT_NE(msdn.back().image, msdn[0].image);
            EXPECT_LT(google[1].at - StartHeld(run), 2000 + kLateSlackMs);
        }
        EXPECT_NE(google.back().image, "153");
        EXPECT_NE(msdn.back().image, "153");
        EXPECT_NE(google.back().image, msdn.back().image);
        EXPECT_EQ(ReadWholeFile(folder + "google.ico"), SolidIcon(0x00A000));
        EXPECT_EQ(ReadWholeFile(folder + "msdn.ico"), SolidIcon(0x0000C0));
        break;
    case Then::StockThenBuiltIn:
        ASSERT_FALSE(google.empty() || msdn.empty()) << run.output;
        for (const Shown& s : google)
            EXPECT_EQ(s.image, "153") << s.at;
        EXPECT_EQ(msdn.front().image, "153");
        EXPECT_NE(msdn.back().image, "153") << run.output;
        EXPECT_GT(ChangedAt(run, "MSDN"), 0);
        EXPECT_LT(ChangedAt(run, "MSDN"), kDownloadMs + kLateSlackMs);
        EXPECT_FALSE(PathExists(folder + "google.ico"));
        EXPECT_EQ(ReadWholeFile(folder + "msdn.ico"), BuiltInIcon());
        break;
    case Then::NoQuoteWindow:
        EXPECT_EQ(run.Find({"window", "TQuote"}), -1) << run.output;
        EXPECT_NE(run.Find({"window", "TAppBuilder", "Delphi 2005 host", "1"}), -1);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BadNetwork, ::testing::ValuesIn(kFaults), PrintName);

// ---- The bounds of one request and of the probe

// Each fault at once, on threads of their own: HttpGet gives up within its bound whatever the
// peer does, and so does the probe's connection attempt, name lookup included.
TEST(BadNetworkBounds, EveryWaitIsBoundedAsAWholeNameLookupIncluded) {
    SilentNameServer names;
    UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.ok());
    LoopbackHttpServer server;
    server.Answer("/silent", Reply().Silent());
    server.Answer("/trickle", Reply(200, "image/x-icon", std::string(64, 'x')).Trickle(200));
    server.Answer("/endless", Reply(200, "image/x-icon", std::string(16, 'x')).Endless(100));
    struct Case {
        std::string name, url;
        DWORD boundMs;
        double took = 0;
        bool failed = false;
    };
    std::vector<Case> cases = {
        {"unanswered connect", unanswered.Url("/"), 10000},
        {"accepted and silent", server.Url("/silent"), 10000},
        {"head trickled", server.Url("/trickle"), 10000},
        {"endless body", server.Url("/endless"), 10000},
    };
    if (names.ok()) cases.push_back({"name never resolves", "http://favicons.example/", 10000});
    std::vector<std::thread> threads;
    for (Case& c : cases)
        threads.emplace_back([&c] {
            ULONGLONG start = ::GetTickCount64();
            try {
                HttpGet(c.url);
            } catch (const HttpError&) {
                c.failed = true;
            }
            c.took = static_cast<double>(::GetTickCount64() - start);
        });
    for (std::thread& t : threads)
        t.join();
    for (const Case& c : cases) {
        EXPECT_TRUE(c.failed) << c.name;
        EXPECT_LT(c.took, c.boundMs + 500) << c.name;
    }

    // Cancelled, the request ends at once: measured from the cancel as it was made.
    HANDLE cancel = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<ULONGLONG> cancelledAt{0};
    std::thread canceller([cancel, &cancelledAt] {
        ::Sleep(300);
        cancelledAt = ::GetTickCount64();
        ::SetEvent(cancel);
    });
    EXPECT_THROW(HttpGet(cases[0].url, {}, cancel), HttpError);
    const ULONGLONG returned = ::GetTickCount64();
    canceller.join();
    EXPECT_LT(returned - cancelledAt, 700u);
    ::CloseHandle(cancel);

    if (!names.ok()) GTEST_SKIP() << "the name server part needs the tests' namespace";
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_FALSE(CanConnect("quotes.example", 80, 1500));
    EXPECT_LT(::GetTickCount64() - start, 2000u);
}

// ---- Unloading while something is pending

class BadNetworkUnload : public ::testing::Test {
  protected:
    void SetUp() override { RemoveSettingsFolders(); }
    void TearDown() override { RemoveSettingsFolders(); }

    // How long the unload took, by the records around it.
    static double UnloadMs(const HostRun& run) {
        int before = run.Find({"echo", "before"}), after = run.Find({"echo", "after"});
        return before < 0 || after < 0 ? 1e9 : run.times[after] - run.times[before];
    }
};

TEST_F(BadNetworkUnload, DuringAPendingDownloadNothingLateReachesTheMenu) {
    UnansweredPort port;
    ASSERT_TRUE(port.ok());
    WriteSettingsFile(FaviconSettings(port.Url("/g.ico"), port.Url("/m.ico")));
    // Until the downloads' bound has passed, with room for a late result.
    HostRun run = RunHost("menu\necho before\nunload\necho after\n" +
                          AwaitImages({{"MSDN", kDownloadMs + kLateSlackMs}}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_LT(UnloadMs(run), kUnloadMoreMs);
    EXPECT_NE(run.Find({"addin", "unloaded"}), -1);
    // The entries stay in the IDE's menu as they were: the cancelled download changed nothing.
    for (const char* caption : {"Google", "MSDN"}) {
        std::vector<Shown> shown = Images(run, caption);
        ASSERT_FALSE(shown.empty()) << run.output;
        for (const Shown& s : shown)
            EXPECT_EQ(s.image, "153") << caption << " at " << s.at;
    }
    EXPECT_FALSE(PathExists(SettingsFolder() + "msdn.ico"));
    EXPECT_LT(LongestPause(run), kPauseMs);
}

TEST_F(BadNetworkUnload, DuringAPendingProbeNoWindowShows) {
    UnansweredPort port80(80);
    ASSERT_TRUE(port80.ok()) << "port 80 needs the tests' namespace";
    WriteSettingsFile(QuoteSettings("127.0.0.1"));
    // The first tick comes a second after the start and starts the probe, which lasts 1.5 s.
    HostRun run =
        RunHost("wait 1400\necho before\nunload\necho after\nwait 2500\nwindows\nlongest-pause\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The unload must have come while the probe was pending, from the first tick on until the
    // probe's bound had passed; else this run proved nothing.
    const int before = run.Find({"echo", "before"});
    ASSERT_GE(before, 0) << run.output;
    const double unloadAt = run.times[before] - StartHeld(run);
    EXPECT_GT(unloadAt, 1000) << "unloaded before the first tick started the probe";
    EXPECT_LT(unloadAt, 1000 + kProbeMs) << "unloaded after the probe had ended";
    EXPECT_LT(UnloadMs(run), kUnloadMoreMs);
    EXPECT_EQ(run.Find({"window", "TQuote"}), -1) << run.output;
    EXPECT_LT(LongestPause(run), kPauseMs);
}

// In process: the library's code stays mapped while a worker still runs, however early the IDE
// frees it, and goes once the worker has finished.
class BadNetworkModule : public InProcessIde {};

TEST_F(BadNetworkModule, TheCodeStaysMappedUntilTheLastWorkerHasEnded) {
    SilentNameServer names;
    if (!names.ok()) GTEST_SKIP() << "needs the tests' namespace, whose resolver asks 127.0.0.1:53";
    WriteSettingsFile(
        FaviconSettings("http://favicons.example/g.ico", "http://favicons.example/m.ico"));
    ULONGLONG start = ::GetTickCount64();
    ASSERT_TRUE(Init(StandardServices()));
    EXPECT_LT(::GetTickCount64() - start, 2000u);
    // Gone at once, while the name lookups still run.
    terminate_();
    terminate_ = Sentinel;
    for (auto& s : services_)
        s->Shutdown();
    services_.clear();
    BorlandIDEServices = nullptr;
    ::FreeLibrary(std::exchange(library_, nullptr));
    EXPECT_NE(::GetModuleHandleA("brimlore.dll"), nullptr) << "a worker holds the code";
    // The lookups end within the resolver's time-outs; the last worker gives the code back.
    EXPECT_TRUE(WaitUntil([] { return !::GetModuleHandleA("brimlore.dll"); }, 30000));
}

} // namespace
