#include "QuoteProbe.h"
#include "base/ModuleThread.h"
#include "base/net/ConnectRace.h"
#include "base/net/NameLookup.h"
#include "base/net/NetWorker.h"

#include <algorithm>

namespace brimlore {

namespace {

// How long past its bound a blocking caller waits for the probe's answer.
constexpr DWORD kAnswerMarginMs = 500;

void CutBefore(std::string& text, char c) {
    size_t at = text.find(c);
    if (at != std::string::npos) text.erase(at);
}

} // namespace

std::optional<std::string> QuoteHostOf(const std::string& snippet) {
    size_t start = snippet.find("http://");
    if (start == std::string::npos) return std::nullopt;
    std::string host = snippet.substr(start);
    for (char c : {'"', '>', '\''})
        CutBefore(host, c);
    host.erase(0, 7);
    for (char c : {'/', '\\'})
        CutBefore(host, c);
    return host;
}

// Whether a connection opens: the lookup, then the race through the addresses, each connect
// closed again at once. `done` runs on the worker once, with the answer.
struct QuoteProbe::Job : NetJob {
    Job(std::string host, unsigned short port, DWORD timeoutMs, std::function<void(bool)> done)
        : host(std::move(host)), port(port), deadline(::GetTickCount64() + timeoutMs),
          done(std::move(done)) {}

    bool Step() override {
        if (over) return false;
        if (stop.IsSet() || MsUntil(deadline) == 0) return Finish(false);
        if (!lookup) lookup.emplace(host, port);
        if (!lookup->Done()) return true;
        if (!race) {
            if (lookup->Addresses().empty()) return Finish(false);
            race.emplace(lookup->Addresses(), event.get());
        }
        if (!race->Step()) return true;
        UniqueSocket& winner = race->Winner();
        if (winner) ::shutdown(winner.get(), SD_BOTH);
        return Finish(static_cast<bool>(winner));
    }

    void Waits(std::vector<HANDLE>& handles, ULONGLONG& wakeAt) override {
        handles.push_back(stop.get());
        handles.push_back(race || !lookup ? event.get() : lookup->Event());
        wakeAt = deadline;
        if (race && race->NextStartAt() != 0) wakeAt = std::min(wakeAt, race->NextStartAt());
    }

    void Dropped(const std::string&) override { Finish(false); }

    // Ends the job; answers false for the worker.
    bool Finish(bool connected) {
        over = true;
        race.reset();
        lookup.reset(); // one still under way ends on its own
        auto call = std::move(done);
        done = nullptr;
        if (call) call(connected);
        return false;
    }

    const std::string host;
    const unsigned short port;
    const ULONGLONG deadline;
    std::function<void(bool)> done;
    SharedEvent stop;
    bool over = false;
    std::optional<NameLookup> lookup;
    UniqueSocketEvent event{::WSACreateEvent()}; // before the race's sockets, which go first
    std::optional<ConnectRace> race;
};

bool CanConnect(const std::string& host, unsigned short port, DWORD timeoutMs) {
    try {
        if (host.empty()) return false;
        struct Answer {
            SharedEvent done;
            std::atomic<bool> connected{false};
        };
        auto answer = std::make_shared<Answer>();
        auto job = std::make_shared<QuoteProbe::Job>(host, port, timeoutMs, [answer](bool c) {
            answer->connected = c;
            answer->done.Set();
        });
        RunOnNetWorker(job);
        // The job ends at its own deadline; the margin is for a worker that a cache file holds.
        if (::WaitForSingleObject(answer->done.get(), timeoutMs + kAnswerMarginMs) == WAIT_OBJECT_0)
            return answer->connected;
        job->stop.Set();
    } catch (...) {
        // The probe only answers; a failure means "not reachable".
    }
    return false;
}

bool ProbeQuoteHost(const std::string& snippet) {
    std::optional<std::string> host = QuoteHostOf(snippet);
    return host && CanConnect(*host, kQuoteProbePort, kQuoteProbeTimeoutMs);
}

std::shared_ptr<QuoteProbe> QuoteProbe::Start(std::string snippet, HWND window, UINT message) {
    auto probe = std::make_shared<QuoteProbe>(window, message);
    std::optional<std::string> host = QuoteHostOf(snippet);
    auto answered = [probe](bool reachable) {
        probe->reachable_ = reachable;
        probe->report_.Post();
    };
    try {
        if (!host || host->empty()) {
            // No host: no network at all, and the answer comes as any other.
            RunOnNetWorker(std::make_shared<Job>("", 0, 0, answered));
        } else {
            probe->job_ =
                std::make_shared<Job>(*host, kQuoteProbePort, kQuoteProbeTimeoutMs, answered);
            RunOnNetWorker(probe->job_);
        }
    } catch (...) {
        return nullptr;
    }
    return probe;
}

void QuoteProbe::Cancel() {
    report_.Cancel();
    if (job_) job_->stop.Set();
}

} // namespace brimlore
