// Loopback sockets for the quote tests: a listener on 127.0.0.1 that never accepts (the kernel
// completes connections into its backlog, which is all the probe asks), and the tools to make
// a port refuse or never answer.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace quote_test {

class Winsock {
  public:
    Winsock() { ok_ = ::WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~Winsock() {
        if (ok_) ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

  private:
    WSADATA data_{};
    bool ok_ = false;
};

inline sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

class Socket {
  public:
    Socket() : s_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~Socket() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
    }
    Socket(Socket&& o) noexcept : s_(o.s_) { o.s_ = INVALID_SOCKET; }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return s_; }

  private:
    SOCKET s_;
};

// Listens on 127.0.0.1:`port` (0: a free port) and never accepts.
class Listener {
  public:
    explicit Listener(unsigned short port = 0, int backlog = SOMAXCONN) {
        sockaddr_in a = Loopback(port);
        if (::bind(s_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        if (::listen(s_.get(), backlog) != 0) return;
        int length = sizeof a;
        ::getsockname(s_.get(), reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    bool ok() const { return port_ != 0; }
    unsigned short port() const { return port_; }
    // Whether a connection waits in the backlog (within `waitMs`).
    bool HasPending(DWORD waitMs = 0) const {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s_.get(), &readable);
        timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
        return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
    }
    // Accepts and closes whatever waits in the backlog.
    void Drain() const {
        while (HasPending(0)) {
            SOCKET c = ::accept(s_.get(), nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            ::closesocket(c);
        }
    }

  private:
    Socket s_;
    unsigned short port_ = 0;
};

// A port of 127.0.0.1 that nothing listens on: refused at once.
inline unsigned short ClosedPort() {
    Listener probe;
    return probe.port(); // closed again when `probe` goes
}

// Connects clients to `listener` until one no longer completes: its backlog is full, and the
// next connection attempt gets no answer. The clients must live while the port stays silent.
inline std::vector<Socket> FillBacklog(const Listener& listener) {
    std::vector<Socket> clients;
    for (int i = 0; i < 64; ++i) {
        Socket c;
        u_long nonBlocking = 1;
        ::ioctlsocket(c.get(), FIONBIO, &nonBlocking);
        sockaddr_in a = Loopback(listener.port());
        ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(c.get(), &writable);
        timeval wait{0, 300 * 1000};
        bool done = ::select(0, nullptr, &writable, nullptr, &wait) > 0;
        clients.push_back(std::move(c));
        if (!done) break;
    }
    return clients;
}

} // namespace quote_test
