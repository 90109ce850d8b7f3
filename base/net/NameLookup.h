// A name lookup that holds no thread of the add-in's while the name server answers: the
// system's overlapped lookup (GetAddrInfoExW), or where the system has none, one thread of its
// own. Its event is set once it has ended; it is polled, never waited on, by the one worker.
#pragma once

#include "Winsock.h"

#include <memory>
#include <string>
#include <vector>

namespace brimlore {

class NameLookup {
  public:
    // Starts the lookup of `host` (a name or a numeric address) for TCP port `port`. Fails
    // with a NetError when it cannot start.
    NameLookup(const std::string& host, unsigned short port);
    // A lookup still under way is left to end on its own; its memory goes once it has.
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    HANDLE Event() const;
    bool Done() const;
    // Once done: the addresses in the system's order (empty when the name does not resolve)
    // and the lookup's error (0 for none).
    const std::vector<SocketAddress>& Addresses() const;
    int Error() const;

    // Whether the system's overlapped lookup serves this process (else lookups take a thread).
    static bool Overlapped();

    struct Pending; // what the system writes into until it has set the event

  private:
    std::shared_ptr<Pending> pending_;
};

} // namespace brimlore
