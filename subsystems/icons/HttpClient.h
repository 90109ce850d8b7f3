// A small HTTP client for the favicon downloads, over Winsock: one GET, the body into memory.
#pragma once

#include "base/Errors.h"

#include <windows.h>
#include <string>

namespace brimlore {

// The request did not give a response: a bad or unsupported address, no network, a name that
// does not resolve, a refused or broken connection, a response that is no HTTP or breaks a
// size limit, or a request given up (its deadline passed or its caller cancelled it).
class HttpError : public AddinError {
  public:
    using AddinError::AddinError;
};

struct HttpResponse {
    int status = 0;          // as the server sent it; 3xx answers are not followed
    std::string contentType; // the Content-Type header as sent; "" when there is none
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

// GETs an "http://" URL directly (no proxy), with "Connection: close", no cookies and no cache.
// Any status, 404 included, is a response; redirects are not followed. "https://" addresses
// are not supported and fail like the failures above, with an HttpError.
//
// The exchange with the server runs on a thread of its own (StartModuleThread), which alone
// touches its socket; the caller waits for it at most `limits.totalTimeoutMs`, or until
// `cancel` (an event; nullptr for none) is set. Then the call fails at once and the thread is
// told to stop: it closes its connection at its next step (at once, as it waits on that signal
// too), or, inside a name lookup that the name server holds, as soon as the lookup returns,
// without connecting.
HttpResponse HttpGet(const std::string& url, const HttpLimits& limits = {},
                     HANDLE cancel = nullptr);

} // namespace brimlore
