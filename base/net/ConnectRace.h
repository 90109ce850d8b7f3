// A connect that goes through a name's addresses in turn, as browsers do (RFC 8305): the next
// address is tried once the attempts under way have not connected within kConnectStepMs (or
// at once when they have all failed), while those stay in the race; the first to connect
// wins and the others are closed. Driven step by step by its owner, it never blocks.
#pragma once

#include "Winsock.h"

#include <vector>

namespace brimlore {

inline constexpr DWORD kConnectStepMs = 250;

// The order in which the addresses are tried: the first address's family first, then the
// families in turn (RFC 8305, section 4), each family in the order given.
std::vector<SocketAddress> RaceOrder(const std::vector<SocketAddress>& addresses);

class ConnectRace {
  public:
    // Every socket of the race reports its network events (connect, read, write, close) to
    // `event`, which the winner keeps. The first attempt starts at the first Step.
    ConnectRace(std::vector<SocketAddress> addresses, WSAEVENT event);

    // Starts the attempts that are due and takes the ones that have ended. Answers true once
    // the race is decided: Winner() then holds the connected socket, or is empty when every
    // address has failed.
    bool Step();
    // When the next address is due (a GetTickCount64 value); 0 when none is left to start.
    ULONGLONG NextStartAt() const;
    UniqueSocket& Winner() { return winner_; }
    // The address of the winner; of the last failure when none won.
    const SocketAddress* Address() const { return address_; }
    int LastError() const { return lastError_; }
    // How many addresses have been tried so far.
    size_t Started() const { return next_; }

  private:
    struct Attempt {
        UniqueSocket socket;
        const SocketAddress* address;
    };
    void StartNext();

    const std::vector<SocketAddress> addresses_;
    const WSAEVENT event_;
    std::vector<Attempt> running_;
    size_t next_ = 0;         // the next address to try
    ULONGLONG lastStart_ = 0; // when the latest attempt started
    UniqueSocket winner_;
    const SocketAddress* address_ = nullptr;
    int lastError_ = 0;
    bool decided_ = false;
};

} // namespace brimlore
