#include "HttpClient.h"
#include "HttpMessage.h"
#include "base/ModuleThread.h"
#include "base/net/ConnectRace.h"
#include "base/net/NameLookup.h"
#include "base/net/NetWorker.h"

#include <algorithm>
#include <optional>

namespace brimlore {

namespace {

constexpr size_t kReadSize = 16384;

[[noreturn]] void Fail(const std::string& what, const std::string& url, int error) {
    throw HttpError(what + " " + url + " (error " + std::to_string(error) + ")");
}

} // namespace

// The exchange's state machine. The worker alone touches its lookup, sockets and buffers; the
// owner reaches it only through `stop`.
struct HttpExchange::Job : NetJob {
    Job(std::string url, HttpTarget target, const HttpLimits& limits, Done done)
        : url(std::move(url)), limits(limits), deadline(::GetTickCount64() + limits.totalTimeoutMs),
          done(std::move(done)) {
        Begin(std::move(target));
    }

    // (Re)starts the exchange on `next` within the one deadline: a redirect's next address
    // takes this way too.
    void Begin(HttpTarget next) {
        target = std::move(next);
        socket.reset();
        race.reset();
        decoder.emplace(limits.maxHeadBytes, limits.maxBodyBytes);
        sent = 0;
        lookup.reset();
        state = State::Resolve; // the lookup starts at the next step, on the worker
    }

    bool Step() override {
        if (state == State::Over) return false;
        try {
            if (stop.IsSet()) throw HttpError("Request given up: " + url);
            if (MsUntil(deadline) == 0) throw HttpError("No response in time from " + url);
            Advance();
        } catch (const std::exception& e) {
            Finish(e.what());
        } catch (...) {
            Finish("Request failed: " + url);
        }
        return state != State::Over;
    }

    void Waits(std::vector<HANDLE>& handles, ULONGLONG& wakeAt) override {
        handles.push_back(stop.get());
        handles.push_back(state == State::Resolve ? lookup->Event() : event.get());
        wakeAt = deadline;
        if (race && race->NextStartAt() != 0) wakeAt = std::min(wakeAt, race->NextStartAt());
    }

    // Goes on as far as the network lets it without waiting.
    void Advance() {
        for (;;) {
            switch (state) {
            case State::Resolve:
                if (!lookup) lookup.emplace(target.host, target.port);
                if (!lookup->Done()) return;
                if (lookup->Addresses().empty())
                    Fail("Cannot resolve the host of", url, lookup->Error());
                race.emplace(lookup->Addresses(), event.get());
                state = State::Connect;
                break;
            case State::Connect:
                if (!race->Step()) return;
                if (!race->Winner()) Fail("Cannot connect to", url, race->LastError());
                socket = std::move(race->Winner());
                race.reset();
                lookup.reset();
                // A TLS client slots in here: a state between Connect and Send that sends its
                // first bytes and feeds what comes to it until its handshake is done; Send then
                // sends its records of the head, and Receive gives its plain output to the
                // decoder, the handshake's bytes counting against the head limit.
                out = GetRequestHead(target);
                state = State::Send;
                break;
            case State::Send:
                if (!SendSome()) return;
                state = State::Receive;
                break;
            case State::Receive:
                if (!ReceiveSome()) return;
                Finish("");
                return;
            case State::Over:
                return;
            }
        }
    }

    // Sends what is left of `out`; true once all is sent.
    bool SendSome() {
        TakeEvents();
        while (sent < out.size()) {
            int n = ::send(socket.get(), out.data() + sent, static_cast<int>(out.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
                return false;
            } else {
                Fail("Cannot send the request to", url, ::WSAGetLastError());
            }
        }
        return true;
    }

    // Feeds what has come to the decoder; true once the response is complete.
    bool ReceiveSome() {
        TakeEvents();
        if (!buffer) buffer = std::make_unique<char[]>(kReadSize);
        for (;;) {
            int n = ::recv(socket.get(), buffer.get(), static_cast<int>(kReadSize), 0);
            if (n > 0) {
                if (decoder->Feed(buffer.get(), static_cast<size_t>(n))) return true;
            } else if (n == 0) {
                decoder->End();
                return true;
            } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
                return false;
            } else {
                Fail("Broken response from", url, ::WSAGetLastError());
            }
        }
    }

    // Resets the socket's event before its next try, so that what comes after sets it again.
    void TakeEvents() {
        WSANETWORKEVENTS events{};
        ::WSAEnumNetworkEvents(socket.get(), event.get(), &events);
    }

    void Finish(const std::string& error) {
        state = State::Over;
        socket.reset();
        race.reset();
        lookup.reset(); // one still under way ends on its own
        buffer.reset();
        HttpOutcome outcome;
        outcome.error = error;
        if (error.empty()) outcome.response = std::move(decoder->Response());
        if (outcome.error.empty() && outcome.response.status == 0)
            outcome.error = "Request failed: " + url;
        decoder.reset();
        Done call = std::move(done);
        done = nullptr;
        if (call) call(outcome);
    }

    enum class State { Resolve, Connect, Send, Receive, Over };

    const std::string url;
    const HttpLimits limits;
    const ULONGLONG deadline; // a GetTickCount64 value
    Done done;
    SharedEvent stop; // set by the owner

    State state = State::Resolve;
    HttpTarget target;
    std::optional<NameLookup> lookup;
    // Declared before the sockets, so that they go first.
    UniqueSocketEvent event{::WSACreateEvent()};
    std::optional<ConnectRace> race;
    UniqueSocket socket;
    std::string out;
    size_t sent = 0;
    std::optional<HttpResponseDecoder> decoder;
    std::unique_ptr<char[]> buffer;
};

std::shared_ptr<HttpExchange> HttpExchange::Start(const std::string& url, const HttpLimits& limits,
                                                  Done done) {
    HttpTarget target = ParseHttpUrl(url);
    std::shared_ptr<Job> job;
    try {
        job = std::make_shared<Job>(url, std::move(target), limits, std::move(done));
        RunOnNetWorker(job);
    } catch (const HttpError&) {
        throw;
    } catch (const std::exception& e) {
        throw HttpError(e.what() + (" " + url));
    }
    return std::make_shared<HttpExchange>(std::move(job));
}

void HttpExchange::Stop() {
    job_->stop.Set(); // the worker waits on it
}

HttpResponse HttpGet(const std::string& url, const HttpLimits& limits, HANDLE cancel) {
    const ULONGLONG deadline = ::GetTickCount64() + limits.totalTimeoutMs;
    if (cancel && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0)
        throw HttpError("Request cancelled: " + url);
    struct Result {
        SharedEvent done;
        HttpOutcome outcome;
    };
    auto result = std::make_shared<Result>();
    auto exchange = HttpExchange::Start(url, limits, [result](HttpOutcome& outcome) {
        result->outcome = std::move(outcome);
        result->done.Set();
    });
    HANDLE waits[] = {result->done.get(), cancel};
    DWORD woke = ::WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, MsUntil(deadline));
    if (woke == WAIT_OBJECT_0) {
        if (!result->outcome.error.empty()) throw HttpError(result->outcome.error);
        return std::move(result->outcome.response);
    }
    exchange->Stop();
    if (woke == WAIT_OBJECT_0 + 1) throw HttpError("Request cancelled: " + url);
    throw HttpError("No response in time from " + url);
}

} // namespace brimlore
