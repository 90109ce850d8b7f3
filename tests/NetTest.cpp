// The network layer: the order of a name's addresses in the connect race, the race itself on
// a name whose first address never answers (the tests' hosts file names brimlore-two.test with
// [::1] first, then 127.0.0.1), every address dead, a cancel during the race, and the one
// worker that all exchanges share, which a failing job leaves alone. Only loopback is ever
// reached.
#include "base/ModuleThread.h"
#include "base/net/ConnectRace.h"
#include "base/net/NameLookup.h"
#include "base/net/NetWorker.h"
#include "subsystems/icons/HttpClient.h"
#include "subsystems/quote/QuoteProbe.h"
#include "tests/support/BadNetwork.h"
#include "tests/support/Loopback.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

using namespace brimlore;

namespace {

constexpr char kTwoAddresses[] = "brimlore-two.test";

SocketAddress V4(unsigned char last) {
    SocketAddress a;
    auto& in = reinterpret_cast<sockaddr_in&>(a.address);
    in.sin_family = AF_INET;
    in.sin_port = htons(80);
    in.sin_addr.s_addr = htonl(0x7F000000u | last);
    a.length = sizeof in;
    return a;
}

SocketAddress V6(unsigned char last) {
    SocketAddress a;
    auto& in = reinterpret_cast<sockaddr_in6&>(a.address);
    in.sin6_family = AF_INET6;
    in.sin6_port = htons(80);
    in.sin6_addr.s6_addr[15] = last;
    a.length = sizeof in;
    return a;
}

// "6:1 4:2 ..." for the comparisons.
std::string Families(const std::vector<SocketAddress>& addresses) {
    std::string text;
    for (const SocketAddress& a : addresses) {
        bool v6 = a.family() == AF_INET6;
        unsigned last =
            v6 ? reinterpret_cast<const sockaddr_in6&>(a.address).sin6_addr.s6_addr[15]
               : ntohl(reinterpret_cast<const sockaddr_in&>(a.address).sin_addr.s_addr) & 0xFF;
        // Appended piece by piece: a literal inserted before a temporary reads to GCC 12 as an
        // overlapping copy (a false -Wrestrict warning).
        if (!text.empty()) text += ' ';
        text += v6 ? "6:" : "4:";
        text += std::to_string(last);
    }
    return text;
}

DWORD Since(ULONGLONG start) {
    return static_cast<DWORD>(::GetTickCount64() - start);
}

} // namespace

TEST(ConnectRaceOrder, FamiliesTakeTurnsFromTheFirstAddressesFamily) {
    struct Case {
        std::vector<SocketAddress> given;
        const char* tried;
    } cases[] = {
        {{}, ""},
        {{V4(1)}, "4:1"},
        {{V6(1), V6(2), V4(3), V4(4)}, "6:1 4:3 6:2 4:4"},
        {{V4(1), V6(2), V6(3), V6(4)}, "4:1 6:2 6:3 6:4"},
        {{V4(1), V4(2), V4(3)}, "4:1 4:2 4:3"},
        {{V6(1), V4(2), V4(3), V4(4), V6(5)}, "6:1 4:2 6:5 4:3 4:4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Families(RaceOrder(c.given)), c.tried) << Families(c.given);
}

class ConnectRaceOnTwoAddresses : public ::testing::Test {
  protected:
    quote_test::Winsock winsock;

    void SetUp() override {
        NameLookup lookup(kTwoAddresses, 80);
        ASSERT_TRUE(WaitUntil([&] { return lookup.Done(); }, 5000));
        const auto& a = lookup.Addresses();
        if (a.size() != 2 || a[0].family() != AF_INET6 || a[1].family() != AF_INET)
            GTEST_SKIP() << kTwoAddresses << " needs the tests' hosts file (tools/in-slot.sh)";
    }
    static std::string Url(int port, const char* path) {
        return std::string("http://") + kTwoAddresses + ":" + std::to_string(port) + path;
    }
};

// The first address takes one step of the race, not the bound: the icon comes from the second
// well within a second, and the probe reaches the second within its 1.5 s.
TEST_F(ConnectRaceOnTwoAddresses, AFirstAddressThatNeverAnswersCostsOneStepOfTheRace) {
    LoopbackHttpServer server;
    server.Answer("/favicon.ico", {200, "image/x-icon", "icon bytes"});
    UnansweredIpv6Port first(static_cast<unsigned short>(server.Port()));
    ASSERT_TRUE(first.ok());
    ULONGLONG start = ::GetTickCount64();
    HttpResponse r = HttpGet(Url(server.Port(), "/favicon.ico"));
    DWORD ms = Since(start);
    EXPECT_EQ(r.body, "icon bytes");
    EXPECT_GE(ms, kConnectStepMs - 20) << "the IPv6 address was not tried first";
    EXPECT_LT(ms, 1000u);

    quote_test::Listener port80(80);
    ASSERT_TRUE(port80.ok()) << "port 80 needs the test's own network namespace";
    UnansweredIpv6Port first80(80);
    ASSERT_TRUE(first80.ok());
    start = ::GetTickCount64();
    EXPECT_TRUE(ProbeQuoteHost(std::string("<script src=\"http://") + kTwoAddresses + "/q.js\">"));
    ms = Since(start);
    EXPECT_GE(ms, kConnectStepMs - 20);
    EXPECT_LT(ms, 1000u);
    EXPECT_TRUE(port80.HasPending(500)); // the second address was reached
}

TEST_F(ConnectRaceOnTwoAddresses, EveryAddressDeadTheBoundsHold) {
    UnansweredPort second;
    ASSERT_TRUE(second.ok());
    UnansweredIpv6Port first(second.port());
    ASSERT_TRUE(first.ok());

    HttpLimits limits;
    limits.totalTimeoutMs = 2000;
    ULONGLONG start = ::GetTickCount64();
    EXPECT_THROW(HttpGet(Url(second.port(), "/favicon.ico"), limits), HttpError);
    DWORD ms = Since(start);
    EXPECT_GE(ms, 1950u);
    EXPECT_LT(ms, 2600u);

    start = ::GetTickCount64();
    EXPECT_FALSE(CanConnect(kTwoAddresses, second.port(), kQuoteProbeTimeoutMs));
    ms = Since(start);
    EXPECT_GE(ms, kQuoteProbeTimeoutMs - 50);
    EXPECT_LT(ms, kQuoteProbeTimeoutMs + 600);
}

// A cancel while both addresses are in the race ends the call at once, and the exchange with
// its connects goes: the worker, with no other job, ends too.
TEST_F(ConnectRaceOnTwoAddresses, ACancelDuringTheRaceEndsItAndItsConnectsAtOnce) {
    UnansweredPort second;
    ASSERT_TRUE(second.ok());
    UnansweredIpv6Port first(second.port());
    ASSERT_TRUE(first.ok());
    UniqueKernelHandle cancel(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // The cancel comes when the second address has had its start (kConnectStepMs).
    constexpr DWORD kCancelAtMs = kConnectStepMs + 150;
    std::thread canceller([&] {
        ::WaitForSingleObject(cancel.get(), kCancelAtMs); // a timer, not a wait for a result
        ::SetEvent(cancel.get());
    });
    ULONGLONG start = ::GetTickCount64();
    EXPECT_THROW(HttpGet(Url(second.port(), "/favicon.ico"), {}, cancel.get()), HttpError);
    DWORD ms = Since(start);
    canceller.join();
    EXPECT_GE(ms, kCancelAtMs - 20);
    EXPECT_LT(ms, kCancelAtMs + 300);
    EXPECT_TRUE(WaitUntil([] { return NetWorkerThreadId() == 0; }, 1000))
        << "the cancelled exchange still holds the worker";
}

// Exchanges under way at once all run on the one worker, and each gets its own answer.
TEST(NetWorker, ExchangesUnderWayAtOnceShareOneThread) {
    LoopbackHttpServer server;
    for (int i = 0; i < 4; ++i)
        server.Answer(
            "/" + std::to_string(i),
            LoopbackHttpServer::Reply(200, "image/x-icon", "body " + std::to_string(i)).Delay(300));
    struct Seen {
        SRWLOCK lock = SRWLOCK_INIT;
        std::set<DWORD> threads;
        std::vector<std::string> bodies;
    };
    auto seen = std::make_shared<Seen>();
    std::vector<std::shared_ptr<HttpExchange>> exchanges;
    for (int i = 0; i < 4; ++i)
        exchanges.push_back(HttpExchange::Start(
            server.Url("/" + std::to_string(i)), {}, [seen](HttpOutcome& outcome) {
                ::AcquireSRWLockExclusive(&seen->lock);
                seen->threads.insert(::GetCurrentThreadId());
                seen->bodies.push_back(outcome.error.empty() ? outcome.response.body
                                                             : outcome.error);
                ::ReleaseSRWLockExclusive(&seen->lock);
            }));
    DWORD worker = NetWorkerThreadId();
    EXPECT_NE(worker, 0u);
    ASSERT_TRUE(WaitUntil(
        [&] {
            ::AcquireSRWLockExclusive(&seen->lock);
            size_t n = seen->bodies.size();
            ::ReleaseSRWLockExclusive(&seen->lock);
            return n == 4;
        },
        5000));
    EXPECT_EQ(seen->threads, std::set<DWORD>{worker});
    std::multiset<std::string> bodies(seen->bodies.begin(), seen->bodies.end());
    EXPECT_EQ(bodies, (std::multiset<std::string>{"body 0", "body 1", "body 2", "body 3"}));
}

namespace {

// A job that fails in one way of its own from its first step; it records how it was dropped.
class FaultyJob : public NetJob {
  public:
    enum Fault { kStepThrows, kWaitsThrows, kTooManyHandles, kNullHandle };
    explicit FaultyJob(Fault fault) : fault_(fault) {}

    bool Step() override {
        if (fault_ == kStepThrows) throw std::runtime_error("the step failed");
        return true;
    }
    void Waits(std::vector<HANDLE>& handles, ULONGLONG&) override {
        switch (fault_) {
        case kWaitsThrows:
            throw std::runtime_error("the wait's list failed");
        case kTooManyHandles:
            handles.insert(handles.end(), kMaxJobHandles + 1, event_.get());
            break;
        case kNullHandle: // as an event whose creation failed
            handles.push_back(nullptr);
            break;
        case kStepThrows:
            handles.push_back(event_.get());
            break;
        }
    }
    void Dropped(const std::string& why) override {
        why_ = why;
        ++drops_;
        dropped_.Set();
    }

    // Once dropped: why, and how often it was dropped.
    bool WaitDropped(DWORD ms) const {
        return ::WaitForSingleObject(dropped_.get(), ms) == WAIT_OBJECT_0;
    }
    const std::string& Why() const { return why_; }
    int Drops() const { return drops_.load(); }

  private:
    const Fault fault_;
    SharedEvent event_, dropped_;
    std::string why_; // written before `dropped_` is set
    std::atomic<int> drops_{0};
};

} // namespace

// A job that fails (its step or its list of handles throws, it names more handles than the bound
// or one that cannot be waited on) leaves the worker alone, told why and traced: an exchange
// under way beside it comes to its answer on the same worker thread, and later jobs run there.
TEST(NetWorker, AJobThatFailsEndsAloneAndIsTold) {
    LoopbackHttpServer server;
    server.Answer("/slow", LoopbackHttpServer::Reply(200, "image/x-icon", "the body").Delay(1000));
    struct Case {
        const char* name;
        FaultyJob::Fault fault;
        const char* why;
    } cases[] = {
        {"its step throws", FaultyJob::kStepThrows, "the step failed"},
        {"its Waits throws", FaultyJob::kWaitsThrows, "the wait's list failed"},
        {"it names more handles than the bound", FaultyJob::kTooManyHandles,
         "waits on 4 handles, more than 3"},
        {"it names a handle that cannot be waited on", FaultyJob::kNullHandle,
         "a handle that cannot be waited on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugOutput debug;
        struct Answer {
            SharedEvent done;
            std::string body;
        };
        auto answer = std::make_shared<Answer>();
        auto exchange =
            HttpExchange::Start(server.Url("/slow"), {}, [answer](HttpOutcome& outcome) {
                answer->body = outcome.error.empty() ? outcome.response.body : outcome.error;
                answer->done.Set();
            });
        const DWORD worker = NetWorkerThreadId();
        ASSERT_NE(worker, 0u);

        auto job = std::make_shared<FaultyJob>(c.fault);
        RunOnNetWorker(job);
        ASSERT_TRUE(job->WaitDropped(2000));
        EXPECT_NE(job->Why().find(c.why), std::string::npos) << job->Why();
        bool traced = false;
        for (const std::string& text : debug.Texts())
            traced = traced || (text.find("network job") != std::string::npos &&
                                text.find(c.why) != std::string::npos);
        EXPECT_TRUE(traced);

        auto ranOn = std::make_shared<std::atomic<DWORD>>(0);
        RunTaskOnNetWorker([ranOn] { *ranOn = ::GetCurrentThreadId(); });
        EXPECT_TRUE(WaitUntil([&] { return ranOn->load() != 0; }, 2000));
        EXPECT_EQ(ranOn->load(), worker);
        ASSERT_EQ(::WaitForSingleObject(answer->done.get(), 5000), WAIT_OBJECT_0);
        EXPECT_EQ(answer->body, "the body");
        EXPECT_EQ(job->Drops(), 1);
        EXPECT_TRUE(WaitUntil([] { return NetWorkerThreadId() == 0; }, 2000))
            << "the worker did not end with its last job";
    }
}
