/*
 * Races non-blocking connects that share one event. Each Step first collects the attempts that
 * have ended, then starts those that are due, and settles the result once a socket connects or no
 * address is left. From then on Step changes nothing and NextStartAt answers 0.
 */
#include "ConnectRace.h"

namespace brimlore {

std::vector<SocketAddress> RaceOrder(const std::vector<SocketAddress>& addresses) {
    if (addresses.empty()) return {};
    const int first = addresses.front().family();
    std::vector<const SocketAddress*> same, other;
    for (const SocketAddress& a : addresses)
        (a.family() == first ? same : other).push_back(&a);
    std::vector<SocketAddress> order;
    // Runs to the longer list's end: IPv6 A, B, C with IPv4 X gives A, X, B, C.
    for (size_t i = 0; i < same.size() || i < other.size(); ++i) {
        if (i < same.size()) order.push_back(*same[i]);
        if (i < other.size()) order.push_back(*other[i]);
    }
    return order;
}

ConnectRace::ConnectRace(std::vector<SocketAddress> addresses, WSAEVENT event)
    : addresses_(RaceOrder(addresses)), event_(event) {}

ULONGLONG ConnectRace::NextStartAt() const {
    if (decided_ || next_ >= addresses_.size()) return 0;
    if (running_.empty()) return ::GetTickCount64();
    return lastStart_ + kConnectStepMs;
}

// Needs next_ below the address count. An attempt that fails at once never enters running_, so
// Step's loop goes straight on to the next address when no other is under way.
void ConnectRace::StartNext() {
    const SocketAddress& address = addresses_[next_++];
    lastStart_ = ::GetTickCount64();
    UniqueSocket s(::socket(address.family(), SOCK_STREAM, IPPROTO_TCP));
    if (!s) {
        lastError_ = ::WSAGetLastError();
        address_ = &address;
        return;
    }
    // Non-blocking from here on.
    if (::WSAEventSelect(s.get(), event_, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        lastError_ = ::WSAGetLastError();
        address_ = &address;
        return;
    }
    if (::connect(s.get(), address.get(), address.length) == 0) {
        winner_ = std::move(s);
        address_ = &address;
        return;
    }
    int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
        lastError_ = error;
        address_ = &address;
        return;
    }
    // The pointer stays good because addresses_ is const and never reallocates.
    running_.push_back({std::move(s), &address});
}

bool ConnectRace::Step() {
    if (decided_) return true;
    // Reset before the sockets are read, so that an event that comes meanwhile sets it again.
    ::WSAResetEvent(event_);
    for (size_t i = 0; i < running_.size() && !winner_;) {
        WSANETWORKEVENTS events{};
        if (::WSAEnumNetworkEvents(running_[i].socket.get(), nullptr, &events) != 0) {
            // A socket that cannot be queried counts as a failed connect; otherwise it would stay
            // in running_ and the race might never be decided.
            events.lNetworkEvents = FD_CONNECT;
            events.iErrorCode[FD_CONNECT_BIT] = ::WSAGetLastError();
        }
        if (!(events.lNetworkEvents & FD_CONNECT)) {
            ++i;
            continue;
        }
        address_ = running_[i].address;
        if (events.iErrorCode[FD_CONNECT_BIT] == 0) {
            winner_ = std::move(running_[i].socket);
        } else {
            lastError_ = events.iErrorCode[FD_CONNECT_BIT];
        }
        // The next attempt moves into slot i, so i is not advanced here.
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // With an attempt under way since tick 1000, the next starts from 1250.
    while (!winner_ && next_ < addresses_.size() &&
           (running_.empty() || ::GetTickCount64() >= lastStart_ + kConnectStepMs))
        StartNext();
    // An empty address list is decided here at the first Step, with no winner and LastError() 0.
    if (winner_ || (running_.empty() && next_ >= addresses_.size())) {
        running_.clear(); // the losers close
        decided_ = true;
    }
    return decided_;
}

} // namespace brimlore
