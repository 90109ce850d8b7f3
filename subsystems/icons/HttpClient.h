// A small HTTP client for the favicon downloads, on WinINet: one GET, the body into memory.
#pragma once

#include "base/Errors.h"

#include <windows.h>
#include <string>

namespace brimlore {

// The request did not give a response: a bad address, no network, a refused or broken
// connection, a time-out, a body over the size limit, or a request given up (its deadline
// passed or its caller cancelled it).
class HttpError : public AddinError {
  public:
    using AddinError::AddinError;
};

struct HttpResponse {
    int status = 0;          // as the server sent it; 3xx answers are not followed
    std::string contentType; // the Content-Type header as sent; "" when there is none
    std::string body;
};

// Bounds of one request. They keep a host that is unreachable, silent or slow, or a name server
// that never answers, from holding the caller for long.
struct HttpLimits {
    DWORD connectTimeoutMs = 3000;
    DWORD sendTimeoutMs = 3000;
    DWORD receiveTimeoutMs = 3000; // for the response head and for each read of the body
    // The whole request from the call to the end of the body, name lookup and connect included,
    // whatever the server and the name server do.
    DWORD totalTimeoutMs = 10000;
    size_t maxBodyBytes = 1 << 20; // a larger body is an HttpError
};

inline constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Brimlore-Expert)";

// GETs an "http://" or "https://" URL. Any status, 404 included, is a response; the failures
// above raise an HttpError. Nothing is taken from or written to WinINet's cache, no cookies are
// sent or kept, and no dialog is ever shown.
//
// The exchange with the server runs on a thread of its own (StartModuleThread), which the caller
// waits for at most `limits.totalTimeoutMs`, or until `cancel` (an event; nullptr for none) is
// set. Then the request is given up: a WinINet call that blocks meanwhile has its handles closed
// (which ends it where WinINet honours that: not every connect or name lookup does), the
// thread stops at its next step and finishes on its own, and the call fails at once.
HttpResponse HttpGet(const std::string& url, const HttpLimits& limits = {},
                     HANDLE cancel = nullptr);

} // namespace brimlore
