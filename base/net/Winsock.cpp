/*
 * Starts Winsock 2.2 for a session object and writes socket addresses as numeric text, without any
 * name lookup.
 */
#include "Winsock.h"

namespace brimlore {

WinsockSession::WinsockSession() {
    WSADATA data;
    // Throwing here skips the destructor, so a failed start is not paired with WSACleanup.
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw NetError("No Winsock");
}

std::string AddressText(const SocketAddress& address) {
    char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
    if (::getnameinfo(address.get(), address.length, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    if (address.family() == AF_INET6) return std::string("[") + host + "]:" + port;
    return std::string(host) + ":" + port;
}

} // namespace brimlore
