// Network faults on loopback for tests and benchmarks: a port whose connects are never
// answered, and a name server that never answers (where the resolver asks 127.0.0.1, as inside
// the tests' namespace, tools/in-namespace.sh).
#pragma once

#include "tests/support/Loopback.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A name server on 127.0.0.1:53 that takes every query and never answers. ok() only where the
// resolver asks 127.0.0.1 and the port could be had: only there does a lookup then hang.
class SilentNameServer {
  public:
    SilentNameServer() {
        std::ifstream conf("Z:\\etc\\resolv.conf");
        std::string text((std::istreambuf_iterator<char>(conf)), {});
        if (text.find("nameserver 127.0.0.1") == std::string::npos) return;
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a = quote_test::Loopback(53);
        ok_ = socket_ != INVALID_SOCKET &&
              ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~SilentNameServer() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;
    bool ok() const { return ok_; }
    // Whether a query has come (and waits unanswered).
    bool Asked() const {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval now{0, 0};
        return ok_ && ::select(0, &readable, nullptr, nullptr, &now) > 0;
    }

  private:
    quote_test::Winsock winsock_;
    SOCKET socket_ = INVALID_SOCKET;
    bool ok_ = false;
};

// A loopback port (0: a free one) whose connects are never answered: its backlog is full, as a
// firewall that drops packets looks to the one who connects.
class UnansweredPort {
  public:
    explicit UnansweredPort(unsigned short port = 0) : listener_(port, 0) {
        if (listener_.ok()) clients_ = quote_test::FillBacklog(listener_);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    bool ok() const { return listener_.ok(); }
    unsigned short port() const { return listener_.port(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

  private:
    quote_test::Winsock winsock_;
    quote_test::Listener listener_;
    std::vector<quote_test::Socket> clients_;
};

// [::1]:`port` whose connects are never answered (its backlog is full), beside whatever listens
// on 127.0.0.1 at the same port: the first address of brimlore-two.test (the tests' hosts file,
// tools/in-slot.sh) as a network that drops IPv6 shows it. ok() once the backlog is full.
class UnansweredIpv6Port {
  public:
    explicit UnansweredIpv6Port(unsigned short port) {
        listener_ = Open();
        DWORD only = 1;
        sockaddr_in6 a = Address(port);
        if (listener_ == INVALID_SOCKET ||
            ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<char*>(&only),
                         sizeof only) != 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 0) != 0)
            return;
        for (int i = 0; i < 64 && !ok_; ++i) {
            SOCKET c = Open();
            clients_.push_back(c);
            u_long nonBlocking = 1;
            ::ioctlsocket(c, FIONBIO, &nonBlocking);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(c, &writable);
            timeval wait{0, 300 * 1000};
            ok_ = ::select(0, nullptr, &writable, nullptr, &wait) == 0; // this one got no answer
        }
    }
    ~UnansweredIpv6Port() {
        for (SOCKET c : clients_)
            ::closesocket(c);
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    }
    UnansweredIpv6Port(const UnansweredIpv6Port&) = delete;
    UnansweredIpv6Port& operator=(const UnansweredIpv6Port&) = delete;
    bool ok() const { return ok_; }

  private:
    static SOCKET Open() { return ::socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP); }
    static sockaddr_in6 Address(unsigned short port) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        a.sin6_addr = in6addr_loopback;
        return a;
    }
    quote_test::Winsock winsock_;
    SOCKET listener_ = INVALID_SOCKET;
    std::vector<SOCKET> clients_;
    bool ok_ = false;
};
