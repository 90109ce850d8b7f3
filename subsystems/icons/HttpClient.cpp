#include "HttpClient.h"
#include "HttpMessage.h"
#include "base/ModuleThread.h"
#include "base/UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

namespace brimlore {

namespace {

BRIMLORE_HANDLE_TRAITS(SocketTraits, SOCKET, INVALID_SOCKET, ::closesocket(h));
BRIMLORE_HANDLE_TRAITS(SocketEventTraits, WSAEVENT, WSA_INVALID_EVENT, ::WSACloseEvent(h));
BRIMLORE_HANDLE_TRAITS(AddressListTraits, addrinfo*, nullptr, ::freeaddrinfo(h));
using UniqueSocket = UniqueHandle<SocketTraits>;

constexpr size_t kReadSize = 16384;

[[noreturn]] void Fail(const std::string& what, const std::string& url, int error) {
    throw HttpError(what + " " + url + " (error " + std::to_string(error) + ")");
}

// Winsock for the length of one exchange.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw HttpError("No Winsock");
    }
    ~WinsockSession() { ::WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

// What the caller of HttpGet and the thread that talks to the server share: only events and
// the outcome, never the connection.
struct Exchange {
    Exchange(std::string url, HttpTarget target, const HttpLimits& limits, ULONGLONG deadline)
        : url(std::move(url)), target(std::move(target)), limits(limits), deadline(deadline) {}

    const std::string url;
    const HttpTarget target;
    const HttpLimits limits;
    const ULONGLONG deadline; // a GetTickCount64 value
    SharedEvent stop;         // set by the caller once it no longer waits
    SharedEvent done;         // set by the thread once `response` or `error` holds the outcome
    HttpResponse response;
    std::string error; // the failure; "" for a response
};

// One connection, owned and used by the exchange thread alone. Every wait ends at the
// exchange's deadline or when it is told to stop, and then the connection fails.
class Connection {
  public:
    explicit Connection(const Exchange& x) : x_(x) {}

    // Connects to `address`; false when the address refuses or cannot be reached.
    bool Open(const addrinfo& address) {
        seen_ = 0;
        connectError_ = 0;
        socket_.reset(::socket(address.ai_family, SOCK_STREAM, IPPROTO_TCP));
        if (!socket_) return false;
        // Non-blocking from here on; network events set `event_`.
        if (::WSAEventSelect(socket_.get(), event_.get(),
                             FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0)
            Fail("No socket events for", x_.url, ::WSAGetLastError());
        if (::connect(socket_.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0)
            return true;
        if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
        while (!(seen_ & FD_CONNECT))
            Wait();
        return connectError_ == 0;
    }

    void SendAll(const std::string& data) {
        for (size_t sent = 0; sent < data.size();) {
            CheckGoing();
            int n =
                ::send(socket_.get(), data.data() + sent, static_cast<int>(data.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
                Wait();
            } else {
                Fail("Cannot send the request to", x_.url, ::WSAGetLastError());
            }
        }
    }

    // Reads into `buffer` what has come; 0 at the end of the connection.
    size_t Receive(char* buffer, size_t size) {
        for (;;) {
            CheckGoing();
            int n = ::recv(socket_.get(), buffer, static_cast<int>(size), 0);
            if (n >= 0) return static_cast<size_t>(n);
            if (::WSAGetLastError() != WSAEWOULDBLOCK)
                Fail("Broken response from", x_.url, ::WSAGetLastError());
            Wait();
        }
    }

    // Throws once the exchange is given up or its deadline has passed.
    void CheckGoing() const {
        if (x_.stop.IsSet()) throw HttpError("Request given up: " + x_.url);
        if (MsUntil(x_.deadline) == 0) throw HttpError("No response in time from " + x_.url);
    }

  private:
    // Waits for the socket's next network event.
    void Wait() {
        HANDLE waits[] = {event_.get(), x_.stop.get()};
        DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, MsUntil(x_.deadline));
        CheckGoing();
        if (woke == WAIT_TIMEOUT) return; // a tick before the deadline: the caller tries again
        if (woke != WAIT_OBJECT_0) Fail("Cannot wait for", x_.url, static_cast<int>(woke));
        WSANETWORKEVENTS events{};
        if (::WSAEnumNetworkEvents(socket_.get(), event_.get(), &events) != 0)
            Fail("Cannot wait for", x_.url, ::WSAGetLastError());
        seen_ |= events.lNetworkEvents;
        if (events.lNetworkEvents & FD_CONNECT) connectError_ = events.iErrorCode[FD_CONNECT_BIT];
    }

    const Exchange& x_;
    // Declared before the socket, so that the socket goes first.
    UniqueHandle<SocketEventTraits> event_{::WSACreateEvent()};
    UniqueSocket socket_;
    long seen_ = 0;
    int connectError_ = 0;
};

// The addresses of the target's host. A name server that does not answer holds this call
// until the system's resolver gives up; the caller has stopped waiting by then.
UniqueHandle<AddressListTraits> Resolve(const Exchange& x) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    int error =
        ::getaddrinfo(x.target.host.c_str(), std::to_string(x.target.port).c_str(), &hints, &first);
    UniqueHandle<AddressListTraits> addresses(error == 0 ? first : nullptr);
    if (!addresses) Fail("Cannot resolve the host of", x.url, error);
    return addresses;
}

// The request itself, on the exchange thread.
HttpResponse Talk(const Exchange& x) {
    WinsockSession winsock;
    UniqueHandle<AddressListTraits> addresses = Resolve(x);
    Connection connection(x);
    connection.CheckGoing();
    bool open = false;
    for (const addrinfo* a = addresses.get(); a && !open; a = a->ai_next)
        open = connection.Open(*a);
    if (!open) throw HttpError("Cannot connect to " + x.url);

    connection.SendAll(GetRequestHead(x.target));
    HttpResponseDecoder decoder(x.limits.maxHeadBytes, x.limits.maxBodyBytes);
    auto buffer = std::make_unique<char[]>(kReadSize);
    for (;;) {
        size_t got = connection.Receive(buffer.get(), kReadSize);
        if (got == 0) {
            decoder.End();
            break;
        }
        if (decoder.Feed(buffer.get(), got)) break;
    }
    return std::move(decoder.Response());
}

} // namespace

HttpResponse HttpGet(const std::string& url, const HttpLimits& limits, HANDLE cancel) {
    const ULONGLONG deadline = ::GetTickCount64() + limits.totalTimeoutMs;
    auto exchange = std::make_shared<Exchange>(url, ParseHttpUrl(url), limits, deadline);
    if (cancel && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0)
        throw HttpError("Request cancelled: " + url);
    bool started = StartModuleThread([exchange] {
        Exchange& x = *exchange;
        try {
            x.response = Talk(x);
        } catch (const std::exception& e) {
            x.error = e.what();
        } catch (...) {
            // Reported below as a failure: the caller must hear of the end either way.
        }
        if (x.error.empty() && x.response.status == 0) x.error = "Request failed: " + x.url;
        x.done.Set();
    });
    if (!started) throw HttpError("No thread for the request to " + url);

    HANDLE waits[] = {exchange->done.get(), cancel};
    DWORD woke = ::WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, MsUntil(deadline));
    if (woke == WAIT_OBJECT_0) {
        if (!exchange->error.empty()) throw HttpError(exchange->error);
        return std::move(exchange->response);
    }
    exchange->stop.Set();
    if (woke == WAIT_OBJECT_0 + 1) throw HttpError("Request cancelled: " + url);
    throw HttpError("No response in time from " + url);
}

} // namespace brimlore
