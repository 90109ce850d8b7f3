#include "QuoteProbe.h"
#include "base/UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace brimlore {

namespace {

BRIMLORE_HANDLE_TRAITS(SocketTraits, SOCKET, INVALID_SOCKET, ::closesocket(h));
using UniqueSocket = UniqueHandle<SocketTraits>;

// Winsock for the length of one probe.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data;
        ok_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession() {
        if (ok_) ::WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// A name lookup on a thread of its own, shared by that thread and the probe that waits for it.
struct Lookup {
    Lookup(std::string host, std::string port) : host(std::move(host)), port(std::move(port)) {}
    ~Lookup() {
        if (first) ::freeaddrinfo(first);
    }
    const std::string host, port;
    SharedEvent done;
    addrinfo* first = nullptr; // once done: the addresses, nullptr when none
};

// The addresses of `host`, waited for at most `waitMs`; nullptr when the name does not resolve
// in time.
std::shared_ptr<Lookup> LookUp(const std::string& host, unsigned short port, DWORD waitMs) {
    auto lookup = std::make_shared<Lookup>(host, std::to_string(port));
    bool started = StartModuleThread([lookup] {
        WinsockSession winsock; // its own, for a lookup that outlives the probe
        if (winsock.ok()) {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* first = nullptr;
            if (::getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &first) == 0)
                lookup->first = first;
        }
        lookup->done.Set();
    });
    if (!started || ::WaitForSingleObject(lookup->done.get(), waitMs) != WAIT_OBJECT_0 ||
        !lookup->first)
        return nullptr;
    return lookup;
}

void CutBefore(std::string& text, char c) {
    size_t at = text.find(c);
    if (at != std::string::npos) text.erase(at);
}

// One non-blocking connect, waited for at most `waitMs`.
bool ConnectWithin(const addrinfo& address, DWORD waitMs) {
    UniqueSocket s(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
    if (!s) return false;
    u_long nonBlocking = 1;
    if (::ioctlsocket(s.get(), FIONBIO, &nonBlocking) != 0) return false;
    bool connected = false;
    if (::connect(s.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        connected = true;
    } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s.get(), &writable);
        FD_SET(s.get(), &failed);
        timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
        if (::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s.get(), &writable)) {
            int error = 0;
            int length = sizeof error;
            connected = ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                     &length) == 0 &&
                        error == 0;
        }
    }
    if (connected) ::shutdown(s.get(), SD_BOTH);
    return connected;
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

bool CanConnect(const std::string& host, unsigned short port, DWORD timeoutMs) {
    try {
        if (host.empty()) return false;
        WinsockSession winsock;
        if (!winsock.ok()) return false;
        // The lookup and every address of the name in turn, all within the one time bound.
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        std::shared_ptr<Lookup> addresses = LookUp(host, port, timeoutMs);
        if (!addresses) return false;
        for (addrinfo* a = addresses->first; a; a = a->ai_next) {
            DWORD left = MsUntil(deadline);
            if (left == 0) break;
            if (ConnectWithin(*a, left)) return true;
        }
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
    auto probe = std::make_shared<QuoteProbe>(std::move(snippet), window, message);
    if (!StartModuleThread([probe] { probe->Run(); })) return nullptr;
    return probe;
}

void QuoteProbe::Run() {
    bool reachable = ProbeQuoteHost(snippet_);
    SlimLock hold(lock_);
    reachable_ = reachable;
    if (!cancelled_) ::PostMessageA(window_, message_, 0, 0);
}

void QuoteProbe::Cancel() {
    SlimLock hold(lock_);
    cancelled_ = true;
}

} // namespace brimlore
