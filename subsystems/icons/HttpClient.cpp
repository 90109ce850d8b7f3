#include "HttpClient.h"
#include "base/UniqueHandle.h"

#include <wininet.h>

#include <algorithm>
#include <vector>

namespace brimlore {

namespace {

BRIMLORE_HANDLE_TRAITS(InternetTraits, HINTERNET, nullptr, ::InternetCloseHandle(h));
using UniqueInternet = UniqueHandle<InternetTraits>;

// Raises the failure of the last WinINet call; `what` and `subject` exist already, so nothing
// runs between that call and the reading of its error code.
[[noreturn]] void Fail(const char* what, const std::string& subject) {
    DWORD error = ::GetLastError();
    throw HttpError(std::string(what) + " " + subject + " (error " + std::to_string(error) + ")");
}

// The Content-Type header, "" when the response has none.
std::string ContentType(HINTERNET request) {
    std::vector<char> text(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = static_cast<DWORD>(text.size());
        if (::HttpQueryInfoA(request, HTTP_QUERY_CONTENT_TYPE, text.data(), &size, nullptr))
            return std::string(text.data(), size);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        text.resize(size + 1);
    }
    return "";
}

void SetTimeouts(HINTERNET handle, const HttpLimits& limits) {
    struct {
        DWORD option, value;
    } timeouts[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutMs},
        {INTERNET_OPTION_SEND_TIMEOUT, limits.sendTimeoutMs},
        {INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receiveTimeoutMs},
        {INTERNET_OPTION_DATA_SEND_TIMEOUT, limits.sendTimeoutMs},
        {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits.receiveTimeoutMs},
    };
    for (auto& t : timeouts)
        ::InternetSetOptionA(handle, t.option, &t.value, sizeof t.value);
}

} // namespace

HttpResponse HttpGet(const std::string& url, const HttpLimits& limits) {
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
        Fail("Not a URL:", url);
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        !host[0])
        throw HttpError("Not an HTTP address: " + url);
    std::string target = std::string(path[0] ? path : "/") + extra;

    // A direct connection, as the client used before did not take the system's proxy either.
    UniqueInternet session(
        ::InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    if (!session) Fail("No internet session for", url);
    SetTimeouts(session.get(), limits);
    UniqueInternet connection(::InternetConnectA(session.get(), host, parts.nPort, nullptr, nullptr,
                                                 INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) Fail("No connection for", url);

    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD |
                  INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    UniqueInternet request(::HttpOpenRequestA(connection.get(), "GET", target.c_str(), nullptr,
                                              nullptr, nullptr, flags, 0));
    if (!request) Fail("No request for", url);
    SetTimeouts(request.get(), limits);
    if (!::HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0)) Fail("No response from", url);

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    if (!::HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &size, nullptr))
        Fail("No status from", url);
    response.status = static_cast<int>(status);
    response.contentType = ContentType(request.get());

    // Reads what has arrived, chunk by chunk, so that the bounds are checked as the body comes
    // in (a read of a fixed size would wait until that much has trickled in). One byte past the
    // limit tells a body that is too large.
    const ULONGLONG start = ::GetTickCount64();
    std::vector<char> chunk(16384);
    for (;;) {
        DWORD available = 0;
        if (!::InternetQueryDataAvailable(request.get(), &available, 0, 0))
            Fail("Broken response from", url);
        if (available == 0) break; // the end of the body
        DWORD want = static_cast<DWORD>(std::min<size_t>(
            {chunk.size(), available, limits.maxBodyBytes + 1 - response.body.size()}));
        DWORD got = 0;
        if (!::InternetReadFile(request.get(), chunk.data(), want, &got))
            Fail("Broken response from", url);
        if (got == 0) break;
        response.body.append(chunk.data(), got);
        if (response.body.size() > limits.maxBodyBytes)
            throw HttpError("Response from " + url + " is larger than the limit");
        if (::GetTickCount64() - start > limits.totalTimeoutMs)
            throw HttpError("Response from " + url + " took too long");
    }
    return response;
}

} // namespace brimlore
