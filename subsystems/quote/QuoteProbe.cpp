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

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first) ::freeaddrinfo(first);
    }
};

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
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        AddressList addresses;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses.first) !=
            0)
            return false;
        // Every address of the name in turn, all within the one time bound.
        const DWORD start = ::GetTickCount();
        for (addrinfo* a = addresses.first; a; a = a->ai_next) {
            DWORD spent = ::GetTickCount() - start;
            if (spent >= timeoutMs) break;
            if (ConnectWithin(*a, timeoutMs - spent)) return true;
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

} // namespace brimlore
