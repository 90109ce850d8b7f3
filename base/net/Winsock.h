// The add-in's one Winsock layer: the session, the socket owner and a socket's address, for
// the favicon downloads and the quote probe alike.
#pragma once

#include "base/Errors.h"
#include "base/UniqueHandle.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace brimlore {

// A network operation that failed: no Winsock, a name that does not resolve, no address that
// connects, a broken connection, or the operation given up (its deadline, its cancel).
class NetError : public AddinError {
  public:
    using AddinError::AddinError;
};

// Winsock for the life of this object (WSAStartup and WSACleanup are counted by the system, so
// sessions nest). Fails with a NetError when Winsock cannot start.
class WinsockSession {
  public:
    WinsockSession();
    ~WinsockSession() { ::WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

BRIMLORE_HANDLE_TRAITS(SocketTraits, SOCKET, INVALID_SOCKET, ::closesocket(h));
BRIMLORE_HANDLE_TRAITS(SocketEventTraits, WSAEVENT, WSA_INVALID_EVENT, ::WSACloseEvent(h));
using UniqueSocket = UniqueHandle<SocketTraits>;
using UniqueSocketEvent = UniqueHandle<SocketEventTraits>;

// One address to connect to, as a name lookup gives it.
struct SocketAddress {
    sockaddr_storage address{};
    int length = 0;
    int family() const { return address.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// "[::1]:80", "127.0.0.1:80": for messages and tests.
std::string AddressText(const SocketAddress& address);

} // namespace brimlore
