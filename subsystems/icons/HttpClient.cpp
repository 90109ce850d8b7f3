#include "HttpClient.h"
#include "base/ModuleThread.h"

#include <wininet.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace brimlore {

namespace {

// A WinINet call that has run this long is inside WinINet for sure; only such a call has its
// handles closed from the waiting side (see Exchange::GiveUp).
constexpr ULONGLONG kSurelyInsideMs = 20;

[[noreturn]] void Fail(const char* what, const std::string& subject, DWORD error) {
    throw HttpError(std::string(what) + " " + subject + " (error " + std::to_string(error) + ")");
}

// What the caller of HttpGet and the thread that talks to the server share.
class Exchange {
  public:
    Exchange(std::string url, const HttpLimits& limits) : url(std::move(url)), limits(limits) {}

    const std::string url;
    const HttpLimits limits;
    SharedEvent done; // set once `response` or `error` holds the outcome
    HttpResponse response;
    std::string error; // the failure; "" for a response

    // --- The exchange thread's side: every WinINet call goes through Call.

    // Runs one WinINet call; afterwards `lastError` holds its error code. A request given up
    // meanwhile fails with an HttpError.
    template <typename F> auto Call(F&& call) {
        Enter();
        auto result = call();
        lastError = ::GetLastError();
        Leave();
        return result;
    }
    // Takes a handle just made into the exchange's keeping (0 session, 1 connection, 2
    // request): it is closed with the others. Called inside the call that made it, so that no
    // handle is ever left out; keeps the thread's last error.
    HINTERNET Keep(int slot, HINTERNET handle) {
        DWORD error = ::GetLastError();
        {
            SlimLock hold(lock_);
            if (closed_ && handle)
                ::InternetCloseHandle(handle); // the others went already
            else
                handles_[slot] = handle;
        }
        ::SetLastError(error);
        return handle;
    }
    // Closes the handles, unless the waiting side did.
    void CloseHandles() {
        SlimLock hold(lock_);
        CloseLocked();
    }
    DWORD lastError = 0;

    // --- The waiting side.

    // From now on nobody waits for the outcome. A call that blocks inside WinINet has the
    // handles closed under it; one that is just going in or out is left to see this itself.
    void GiveUp() {
        SlimLock hold(lock_);
        givenUp_ = true;
        if (inCall_ && ::GetTickCount64() - callStart_ >= kSurelyInsideMs) CloseLocked();
    }

  private:
    void Enter() {
        SlimLock hold(lock_);
        if (givenUp_) throw HttpError("Request given up: " + url);
        inCall_ = true;
        callStart_ = ::GetTickCount64();
    }
    void Leave() {
        SlimLock hold(lock_);
        inCall_ = false;
        if (givenUp_) throw HttpError("Request given up: " + url);
    }
    void CloseLocked() {
        if (closed_) return;
        closed_ = true;
        for (int slot = 2; slot >= 0; --slot) // the request first, the session last
            if (handles_[slot]) ::InternetCloseHandle(handles_[slot]);
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    HINTERNET handles_[3] = {};
    bool givenUp_ = false, inCall_ = false, closed_ = false;
    ULONGLONG callStart_ = 0;
};

// The Content-Type header, "" when the response has none.
std::string ContentType(Exchange& x, HINTERNET request) {
    std::vector<char> text(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(text.size());
        if (x.Call([&] {
                return ::HttpQueryInfoA(request, HTTP_QUERY_CONTENT_TYPE, text.data(), &size,
                                        nullptr);
            }))
            return std::string(text.data(), size);
        if (x.lastError != ERROR_INSUFFICIENT_BUFFER) break;
        text.resize(size + 1);
    }
    return "";
}

void SetTimeouts(Exchange& x, HINTERNET handle) {
    struct {
        DWORD option, value;
    } timeouts[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, x.limits.connectTimeoutMs},
        {INTERNET_OPTION_SEND_TIMEOUT, x.limits.sendTimeoutMs},
        {INTERNET_OPTION_RECEIVE_TIMEOUT, x.limits.receiveTimeoutMs},
        {INTERNET_OPTION_DATA_SEND_TIMEOUT, x.limits.sendTimeoutMs},
        {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, x.limits.receiveTimeoutMs},
    };
    for (auto& t : timeouts)
        x.Call([&] { return ::InternetSetOptionA(handle, t.option, &t.value, sizeof t.value); });
}

// The request itself, on the exchange thread.
HttpResponse Talk(Exchange& x) {
    const std::string& url = x.url;
    // The parts of the URL; the buffers bound what is accepted.
    char host[INTERNET_MAX_HOST_NAME_LENGTH] = "", path[INTERNET_MAX_URL_LENGTH] = "",
         extra[INTERNET_MAX_URL_LENGTH] = "";
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (url.empty() || url.size() >= INTERNET_MAX_URL_LENGTH ||
        !::InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        Fail("Not a URL:", url, ::GetLastError());
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        !host[0])
        throw HttpError("Not an HTTP address: " + url);
    std::string target = std::string(path[0] ? path : "/") + extra;

    // A direct connection, as the client used before did not take the system's proxy either.
    HINTERNET session = x.Call([&] {
        return x.Keep(0,
                      ::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    });
    if (!session) Fail("No internet session for", url, x.lastError);
    SetTimeouts(x, session);
    HINTERNET connection = x.Call([&] {
        return x.Keep(1, ::InternetConnectA(session, host, parts.nPort, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0));
    });
    if (!connection) Fail("No connection for", url, x.lastError);

    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD |
                  INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    HINTERNET request = x.Call([&] {
        return x.Keep(2, ::HttpOpenRequestA(connection, "GET", target.c_str(), nullptr, nullptr,
                                            nullptr, flags, 0));
    });
    if (!request) Fail("No request for", url, x.lastError);
    SetTimeouts(x, request);
    // Name lookup, connect, request and response head.
    if (!x.Call([&] { return ::HttpSendRequestA(request, nullptr, 0, nullptr, 0); }))
        Fail("No response from", url, x.lastError);

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    if (!x.Call([&] {
            return ::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                    &status, &size, nullptr);
        }))
        Fail("No status from", url, x.lastError);
    response.status = static_cast<int>(status);
    response.contentType = ContentType(x, request);

    // Reads what has arrived, chunk by chunk, so that the bounds are checked as the body comes
    // in (a read of a fixed size would wait until that much has trickled in). One byte past the
    // limit tells a body that is too large.
    const ULONGLONG start = ::GetTickCount64();
    std::vector<char> chunk(16384);
    for (;;) {
        DWORD available = 0;
        if (!x.Call([&] { return ::InternetQueryDataAvailable(request, &available, 0, 0); }))
            Fail("Broken response from", url, x.lastError);
        if (available == 0) break; // the end of the body
        DWORD want = static_cast<DWORD>(std::min<size_t>(
            {chunk.size(), available, x.limits.maxBodyBytes + 1 - response.body.size()}));
        DWORD got = 0;
        if (!x.Call([&] { return ::InternetReadFile(request, chunk.data(), want, &got); }))
            Fail("Broken response from", url, x.lastError);
        if (got == 0) break;
        response.body.append(chunk.data(), got);
        if (response.body.size() > x.limits.maxBodyBytes)
            throw HttpError("Response from " + url + " is larger than the limit");
        if (::GetTickCount64() - start > x.limits.totalTimeoutMs)
            throw HttpError("Response from " + url + " took too long");
    }
    return response;
}

} // namespace

HttpResponse HttpGet(const std::string& url, const HttpLimits& limits, HANDLE cancel) {
    const ULONGLONG deadline = ::GetTickCount64() + limits.totalTimeoutMs;
    auto exchange = std::make_shared<Exchange>(url, limits);
    bool started = StartModuleThread([exchange] {
        Exchange& x = *exchange;
        try {
            x.response = Talk(x);
        } catch (const std::exception& e) {
            x.error = e.what();
            if (x.error.empty()) x.error = "Request failed: " + x.url;
        }
        x.CloseHandles();
        x.done.Set();
    });
    if (!started) throw HttpError("No thread for the request to " + url);

    HANDLE waits[] = {exchange->done.get(), cancel};
    DWORD woke = ::WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, MsUntil(deadline));
    if (woke == WAIT_OBJECT_0) {
        if (!exchange->error.empty()) throw HttpError(exchange->error);
        return std::move(exchange->response);
    }
    exchange->GiveUp();
    if (woke == WAIT_OBJECT_0 + 1) throw HttpError("Request cancelled: " + url);
    throw HttpError("No response in time from " + url);
}

} // namespace brimlore
