// A small HTTP client for the favicon downloads, over Winsock: one GET, the body into memory.
#pragma once

#include "base/Errors.h"

#include <windows.h>
#include <functional>
#include <memory>
#include <string>

namespace brimlore {

// The request did not give a response: a bad or unsupported address, no network, a name that
// does not resolve, a refused or broken connection, a failed TLS connection (the certificate
// untrusted, expired or for another name included), a response that is no HTTP or breaks a
// size limit, a move that cannot be followed (a sixth, a loop, another scheme, a Location that
// does not parse), or a request given up (its deadline passed or its caller cancelled it).
class HttpError : public AddinError {
  public:
    using AddinError::AddinError;
};

struct HttpResponse {
    int status = 0;          // as the server sent it
    std::string contentType; // the Content-Type header as sent; "" when there is none
    std::string location;    // the Location header as sent; "" when there is none
    std::string body;
};

// Bounds of one request, whatever the server and the name server do.
struct HttpLimits {
    // The whole request from the call to the end of the body, name lookup and connect included.
    // No step has a shorter bound of its own: an answer that comes late within it counts.
    DWORD totalTimeoutMs = 10000;
    size_t maxHeadBytes = 64 << 10; // every response head, interim ones included, together
    size_t maxBodyBytes = 1 << 20;
};

inline constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Brimlore-Expert)";

// What an exchange ended with: a response, or the failure's message.
struct HttpOutcome {
    HttpResponse response;
    std::string error; // "" for a response
};

// One GET of an "http://" or "https://" URL directly (no proxy), with "Connection: close", no
// cookies and no cache. A move (301, 302, 303, 307, 308) is followed to its Location, absolute
// or relative, at most kMaxRedirects times, to http and https only and never back to an
// address already asked; the answer after the last move is the response, whatever its status,
// 404 included. https speaks TLS through the system's Schannel on the exchange's own socket
// (base/net/TlsClient), the server's certificate checked against the current user's trusted
// roots (the machine's among them) and the host name; a connection it established ends with
// its close_notify. The bounds hold across every move and the TLS handshakes: one deadline,
// and the head and body limits for each answer, the handshake's bytes counting against the
// head limit.
//
// The exchange runs on the one network worker (base/net/NetWorker) beside every other: the
// name lookup, the connect through the name's addresses in turn (base/net/ConnectRace), the
// request and the response, each step bounded by `limits` and the whole by its deadline.
class HttpExchange {
  public:
    // Runs on the worker, once, with the outcome: also when the exchange failed, ran out of
    // time or was stopped.
    using Done = std::function<void(HttpOutcome& outcome)>;
    // Starts the exchange. Fails with an HttpError when `url` is no "http://" or "https://"
    // address or no worker can be started; then `done` never runs.
    static std::shared_ptr<HttpExchange> Start(const std::string& url, const HttpLimits& limits,
                                               Done done);
    // Gives the exchange up: its connection closes and `done` runs with the failure at the
    // worker's next step, which this call wakes.
    void Stop();

    struct Job; // the exchange's state machine on the worker
    explicit HttpExchange(std::shared_ptr<Job> job) : job_(std::move(job)) {}

  private:
    std::shared_ptr<Job> job_;
};

// An HttpExchange waited for on the calling thread: at most `limits.totalTimeoutMs`, or until
// `cancel` (an event; nullptr for none) is set. Then the call fails at once with an HttpError
// and the exchange is stopped.
HttpResponse HttpGet(const std::string& url, const HttpLimits& limits = {},
                     HANDLE cancel = nullptr);

} // namespace brimlore
