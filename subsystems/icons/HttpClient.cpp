#include "HttpClient.h"
#include "HttpMessage.h"
#include "base/ModuleThread.h"
#include "base/net/ConnectRace.h"
#include "base/net/NameLookup.h"
#include "base/net/NetWorker.h"
#include "base/net/TlsClient.h"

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
    // Send sends `out`, then goes on with `afterSend`; Handshake feeds what comes to TLS until
    // its handshake is done, and then the request goes out.
    enum class State { Resolve, Connect, Send, Handshake, Receive, Over };

    Job(std::string url, HttpTarget target, const HttpLimits& limits, Done done)
        : url(std::move(url)), limits(limits), deadline(::GetTickCount64() + limits.totalTimeoutMs),
          done(std::move(done)), trail(target) {
        Begin(std::move(target));
    }

    // (Re)starts the exchange on `next` within the one deadline: a redirect's next address
    // takes this way too.
    void Begin(HttpTarget next) {
        target = std::move(next);
        EndConnection();
        race.reset();
        decoder.emplace(limits.maxHeadBytes, limits.maxBodyBytes);
        out.clear();
        sent = 0;
        requested = false;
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

    void Dropped(const std::string& why) override {
        if (state != State::Over) Finish("Request failed: " + url + ": " + why);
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
                if (target.tls) {
                    tls.emplace(target.host, limits.maxHeadBytes);
                    Queue(tls->Start(), State::Handshake);
                } else {
                    Queue(GetRequestHead(target), State::Receive);
                }
                break;
            case State::Send:
                if (!SendSome()) return;
                state = afterSend;
                break;
            case State::Handshake:
            case State::Receive:
                if (!ReceiveSome()) return;
                if (state == State::Send) break; // TLS has something to say first
                if (!FollowMove()) {
                    Finish("");
                    return;
                }
                break;
            case State::Over:
                return;
            }
        }
    }

    // `bytes` to send next, then the state `then`.
    void Queue(std::string bytes, State then) {
        out = std::move(bytes);
        sent = 0;
        state = out.empty() ? then : State::Send;
        afterSend = then;
    }

    // A complete answer that moves the download: restarts it on the next address within the
    // one deadline and answers true. Its new answer gets the size limits afresh.
    bool FollowMove() {
        HttpResponse& response = decoder->Response();
        if (!IsRedirect(response.status)) return false;
        Begin(trail.Follow(target, response.location));
        return true;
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

    // Feeds what has come to the decoder (through TLS when the address asks for it); true once
    // the response is complete, or once TLS has something to send first (then the state is
    // Send). Nothing is read after the response's end.
    bool ReceiveSome() {
        TakeEvents();
        if (!buffer) buffer = std::make_unique<char[]>(kReadSize);
        for (;;) {
            int n = ::recv(socket.get(), buffer.get(), static_cast<int>(kReadSize), 0);
            if (n > 0) {
                if (Take(buffer.get(), static_cast<size_t>(n))) return true;
                if (state == State::Send) return true;
            } else if (n == 0) {
                if (state == State::Handshake)
                    throw HttpError("The connection ended in the TLS handshake with " + url);
                decoder->End();
                return true;
            } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
                return false;
            } else {
                Fail("Broken response from", url, ::WSAGetLastError());
            }
        }
    }

    // Bytes from the connection; true once the response is complete.
    bool Take(const char* data, size_t size) {
        if (!tls) return decoder->Feed(data, size);
        std::string reply, plain;
        tls->Receive(data, size, reply, plain);
        if (!requested && tls->Established()) {
            requested = true;
            // The handshake's bytes count against the head limit of the answer.
            size_t spent = std::min(tls->HandshakeBytes(), limits.maxHeadBytes);
            decoder.emplace(limits.maxHeadBytes - spent, limits.maxBodyBytes);
            reply += tls->Encrypt(GetRequestHead(target));
        }
        bool complete = !plain.empty() && decoder->Feed(plain.data(), plain.size());
        if (!complete && tls->PeerClosed()) {
            decoder->End();
            complete = true;
        }
        if (!complete && !reply.empty())
            Queue(std::move(reply), tls->Established() ? State::Receive : State::Handshake);
        return complete;
    }

    // Closes the connection, with TLS's last word (its close_notify, or the alert of a failed
    // handshake) handed to the socket once, without waiting: what does not fit at once is lost.
    void EndConnection() {
        if (tls && socket) {
            std::string last = tls->Closing();
            if (!last.empty()) ::send(socket.get(), last.data(), static_cast<int>(last.size()), 0);
        }
        tls.reset();
        socket.reset();
    }

    // Resets the socket's event before its next try, so that what comes after sets it again.
    void TakeEvents() {
        WSANETWORKEVENTS events{};
        ::WSAEnumNetworkEvents(socket.get(), event.get(), &events);
    }

    void Finish(const std::string& error) {
        state = State::Over;
        EndConnection();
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

    const std::string url;
    const HttpLimits limits;
    const ULONGLONG deadline; // a GetTickCount64 value
    Done done;
    SharedEvent stop; // set by the owner

    State state = State::Resolve, afterSend = State::Receive;
    RedirectTrail trail;
    HttpTarget target;
    std::optional<NameLookup> lookup;
    // Declared before the sockets, so that they go first.
    UniqueSocketEvent event{::WSACreateEvent()};
    std::optional<ConnectRace> race;
    UniqueSocket socket;
    std::optional<TlsClient> tls; // of an https address, on `socket`
    bool requested = false;       // the request head has gone out through `tls`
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
