// The quote host probe: which host it cuts out of the snippet, and what a connection attempt
// answers for a port that accepts, refuses or never answers. Only loopback is ever reached.
#include "subsystems/quote/QuoteProbe.h"
#include "base/UniqueHandle.h"
#include "subsystems/settings/Language.h"
#include "subsystems/settings/Sections.h"
#include "tests/support/BadNetwork.h"
#include "tests/support/HostileHttpServer.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace brimlore;
using namespace quote_test;

TEST(QuoteProbe, CutsTheFirstHttpHostOutOfTheSnippet) {
    struct Case {
        const char* snippet;
        std::optional<std::string> host;
    } cases[] = {
        {"", std::nullopt},
        {"<b>no address at all</b>", std::nullopt},
        {"<script src=\"https://secure.example/q.js\"></script>", std::nullopt},
        {"<script src=\"HTTP://upper.example/q.js\"></script>", std::nullopt},
        {"<script src=\"Http://mixed.example/q.js\"></script>", std::nullopt},
        // The first address wins, also when it is in a comment.
        {"<!-- http://home.example/--><script src=\"http://quotes.example/data/1qotd.js\">",
         "home.example"},
        {"https://a.example/ then http://b.example/x", "b.example"},
        // A port stays part of the host.
        {"<a href=\"http://127.0.0.1:8080/path\">", "127.0.0.1:8080"},
        // The host ends at a quote, ">" or apostrophe even without any "/".
        {"<a href=\"http://quote.example\">x</a>", "quote.example"},
        {"<a href=http://angle.example>x</a>", "angle.example"},
        {"<a href='http://single.example'>x</a>", "single.example"},
        {"http://back.example\\path", "back.example"},
        // The cuts at quote, ">" and apostrophe come before the cut at "/".
        {"http://a.example'b/c", "a.example"},
        {"http://a.example/b'c", "a.example"},
        {"http://", ""},
        {"http://\"", ""},
        {"text http://tail.example", "tail.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteHostOf(c.snippet), c.host) << c.snippet;
}

TEST(QuoteProbe, DefaultSnippetsAreProbedAtTheirFirstHost) {
    // The English default names two hosts, the service's home in its leading comment and its
    // script's host: the probe tests the comment's. The German one names its script's first.
    struct Case {
        int language;
        const char* probed;
        const char* script;
    } cases[] = {
        {0, "www.quotationspage.com", "quotationspage.com"},
        {1, "www.zitate.de", "www.zitate.de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language == 0 ? "English" : "German");
        SetLanguageChoice(c.language);
        const std::string code = DefaultQuoteCode();
        EXPECT_EQ(QuoteHostOf(code), std::optional<std::string>(c.probed)) << code;
        const size_t src = code.find("src=\"http://");
        ASSERT_NE(src, std::string::npos) << code;
        EXPECT_EQ(code.substr(src + 12, code.find('/', src + 12) - src - 12), c.script) << code;
    }
    SetLanguageChoice(-1);
}

class QuoteConnect : public ::testing::Test {
  protected:
    Winsock winsock;

    static DWORD Timed(const std::function<bool()>& probe, bool& answer) {
        DWORD start = ::GetTickCount();
        answer = probe();
        return ::GetTickCount() - start;
    }
};

TEST_F(QuoteConnect, APortThatAcceptsIsReachableAtOnce) {
    Listener listener;
    ASSERT_TRUE(listener.ok());
    bool answer = false;
    DWORD ms = Timed([&] { return CanConnect("127.0.0.1", listener.port(), 1500); }, answer);
    EXPECT_TRUE(answer);
    EXPECT_LT(ms, 1000u);
    EXPECT_TRUE(listener.HasPending(500)); // the connection really reached the listener
}

TEST_F(QuoteConnect, RefusedUnreachableAndEmptyHostsAnswerFalse) {
    bool answer = true;
    DWORD ms = Timed([&] { return CanConnect("127.0.0.1", ClosedPort(), 1500); }, answer);
    EXPECT_FALSE(answer);
    EXPECT_LT(ms, 1400u); // refused, not timed out
    EXPECT_FALSE(CanConnect("", 80, 1500));
}

TEST_F(QuoteConnect, APortThatNeverAnswersIsGivenUpWithinTheBound) {
    Listener silent(0, 0);
    ASSERT_TRUE(silent.ok());
    std::vector<Socket> clients = FillBacklog(silent);
    bool answer = true;
    DWORD ms = Timed([&] { return CanConnect("127.0.0.1", silent.port(), 1500); }, answer);
    EXPECT_FALSE(answer);
    EXPECT_GE(ms, 1400u);
    EXPECT_LT(ms, 2500u);

    // The quote probe gives port 80 of the snippet's host its 1.5 s, no more and no less.
    Listener silent80(80, 0);
    ASSERT_TRUE(silent80.ok()) << "port 80 needs the test's own network namespace";
    std::vector<Socket> clients80 = FillBacklog(silent80);
    answer = true;
    ms = Timed([&] { return ProbeQuoteHost("<script src=\"http://127.0.0.1/q.js\"></script>"); },
               answer);
    EXPECT_FALSE(answer);
    EXPECT_GE(ms, 1400u);
    EXPECT_LT(ms, 2500u);
}

TEST_F(QuoteConnect, NamesThatDoNotResolveAnswerFalse) {
    if (!OnlyLoopback())
        GTEST_SKIP() << "asks the resolver; runs only in a loopback-only namespace";
    for (const char* host : {"no-such-host.invalid", "127.0.0.1:80", "bad..name"}) {
        bool answer = true;
        Timed([&] { return CanConnect(host, 80, 1500); }, answer);
        EXPECT_FALSE(answer) << host;
    }
}

// Port 80 of 127.0.0.1 inside the test's own network namespace.
TEST_F(QuoteConnect, ProbeReachesPort80OfTheFirstHostOnly) {
    Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "cannot listen on 127.0.0.1:80 (error " << ::WSAGetLastError()
                             << ")";
    struct Case {
        const char* snippet;
        bool answer, connects;
    } cases[] = {
        {"<script src=\"http://127.0.0.1/data/1qotd.js?Reload=1\"></script>", true, true},
        {"<a href=\"http://127.0.0.1\">127.0.0.1</a>", true, true},
        // Only https:// or upper-case addresses: no connection is even tried.
        {"<script src=\"https://127.0.0.1/q.js\"></script>", false, false},
        {"<script src=\"HTTP://127.0.0.1/q.js\"></script>", false, false},
        {"no address", false, false},
        {"", false, false},
        // The first host is probed, even when a later one would answer.
        {"<a href=\"http://\">x</a> http://127.0.0.1/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProbeQuoteHost(c.snippet), c.answer) << c.snippet;
        EXPECT_EQ(port80.HasPending(c.connects ? 500 : 50), c.connects) << c.snippet;
        port80.Drain(); // the next case starts with an empty backlog
    }
}

// Whatever a server does once it has accepted, the probe only connects and closes again at
// once: every hostile kind answers true, sees the probe's close, and costs no memory that
// stays.
TEST_F(QuoteConnect, HostileServersSeeTheProbeCloseAtOnce) {
    using H = HostileHttpServer;
    struct Case {
        const char* name;
        H::Answer answer;
    } cases[] = {
        {"endless head", H::EndlessHead()},
        {"1xx flood", H::InterimFlood()},
        {"silent peer", H::Silent()},
        {"reset", H::ResetMidBody()},
    };
    MemoryMeter memory;
    for (const Case& c : cases) {
        H server(c.answer);
        bool answer = false;
        DWORD ms = Timed([&] { return CanConnect("127.0.0.1", server.Port(), 1500); }, answer);
        ULONGLONG returned = ::GetTickCount64();
        EXPECT_TRUE(answer) << c.name;
        EXPECT_LT(ms, 1000u) << c.name;
        EXPECT_TRUE(server.WaitAllClosed(1000)) << c.name;
        auto connections = server.Connections();
        ASSERT_EQ(connections.size(), 1u) << c.name;
        EXPECT_LE(connections[0].closedAt, returned + 1000) << c.name;
        EXPECT_EQ(connections[0].sent, 0u) << c.name << ": the probe sent a request";
    }
    EXPECT_LT(memory.PeakGrowthMb(), 4.0);
}

// The probe's worker, started as the quote window starts it: it posts once it knows, and
// after Cancel it posts nothing.
class QuoteProbeWorker : public ::testing::Test {
  protected:
    static constexpr UINT kDone = WM_APP + 7;
    Winsock winsock;
    UniqueWindow window{
        ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)};

    bool Posted(DWORD timeoutMs) {
        return WaitUntil(
            [&] {
                MSG m;
                return ::PeekMessageA(&m, window.get(), kDone, kDone, PM_REMOVE) != 0;
            },
            timeoutMs);
    }
    // Once the worker has ended, the probe's only owner is the test.
    static bool Ended(const std::shared_ptr<QuoteProbe>& probe, DWORD timeoutMs) {
        return WaitUntil([&] { return probe.use_count() == 1; }, timeoutMs);
    }
};

TEST_F(QuoteProbeWorker, PostsWhetherTheHostAnsweredAndNothingOnceCancelled) {
    ASSERT_TRUE(window);
    const std::string snippet = "<script src=\"http://127.0.0.1/data/1qotd.js\"></script>";
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> port80; // what listens on port 80 meanwhile
        bool cancel, posted, reachable;
    } cases[] = {
        {"reachable", [] { return std::make_shared<Listener>(80); }, false, true, true},
        {"refused", [] { return nullptr; }, false, true, false},
        {"never answers", [] { return std::make_shared<UnansweredPort>(80); }, false, true, false},
        {"cancelled while connecting", [] { return std::make_shared<UnansweredPort>(80); }, true,
         false, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<void> port80 = c.port80();
        auto probe = QuoteProbe::Start(snippet, window.get(), kDone);
        ASSERT_TRUE(probe) << c.name;
        if (c.cancel) probe->Cancel();
        EXPECT_TRUE(Ended(probe, 2 * kQuoteProbeTimeoutMs)) << c.name;
        EXPECT_EQ(Posted(c.posted ? 1000 : 0), c.posted) << c.name;
        if (c.posted) {
            EXPECT_EQ(probe->Reachable(), c.reachable) << c.name;
        }
    }
}
