#include "NameLookup.h"
#include "NetWorker.h"
#include "base/Helpers.h"
#include "base/ModuleThread.h"

namespace brimlore {

struct NameLookup::Pending {
    Pending() { overlapped.hEvent = done.get(); }
    ~Pending() {
        if (result) ::FreeAddrInfoExW(result);
    }
    SharedEvent done;
    OVERLAPPED overlapped{};
    ADDRINFOEXW* result = nullptr;
    // Filled once `done` is set.
    std::vector<SocketAddress> addresses;
    int error = 0;
    bool taken = false; // `addresses` and `error` filled from the outcome
};

namespace {

template <typename Info> void Take(std::vector<SocketAddress>& into, const Info* first) {
    for (const Info* a = first; a; a = reinterpret_cast<const Info*>(a->ai_next)) {
        if (!a->ai_addr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        memcpy(&address.address, a->ai_addr, a->ai_addrlen);
        address.length = static_cast<int>(a->ai_addrlen);
        into.push_back(address);
    }
}

// Set when the system has answered an overlapped lookup with "not supported": every lookup of
// the process then takes a thread.
LONG overlappedRefused = 0;

void LookUpOnThread(const std::shared_ptr<NameLookup::Pending>& pending, std::string host,
                    std::string port) {
    bool started = StartModuleThread([pending, host, port] {
        try {
            WinsockSession winsock; // its own: the lookup may outlive every other user
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_protocol = IPPROTO_TCP;
            addrinfo* first = nullptr;
            pending->error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &first);
            if (pending->error == 0) Take(pending->addresses, first);
            if (first) ::freeaddrinfo(first);
        } catch (...) {
            pending->error = WSANO_RECOVERY;
        }
        pending->taken = true;
        pending->done.Set();
    });
    if (!started) throw NetError("No thread for the name lookup of " + host);
}

} // namespace

NameLookup::NameLookup(const std::string& host, unsigned short port)
    : pending_(std::make_shared<Pending>()) {
    // A numeric address needs no name server: answered here, without the system's pool.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    numeric.ai_family = AF_UNSPEC;
    numeric.ai_socktype = SOCK_STREAM;
    numeric.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &numeric, &first) == 0) {
        Take(pending_->addresses, first);
        ::freeaddrinfo(first);
        pending_->taken = true;
        pending_->done.Set();
        return;
    }
    if (!::InterlockedCompareExchange(&overlappedRefused, 0, 0)) {
        ADDRINFOEXW hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        std::wstring name = WideOf(host, CP_ACP), service = std::to_wstring(port);
        int error =
            ::GetAddrInfoExW(name.c_str(), service.c_str(), NS_ALL, nullptr, &hints,
                             &pending_->result, nullptr, &pending_->overlapped, nullptr, nullptr);
        if (error == WSA_IO_PENDING) return; // the system sets the event
        if (error != WSAEINVAL && error != WSAEOPNOTSUPP && error != WSAVERNOTSUPPORTED) {
            // Answered at once, as for a numeric address or a name the system refuses.
            pending_->overlapped.Internal = static_cast<ULONG_PTR>(error);
            pending_->done.Set();
            return;
        }
        ::InterlockedExchange(&overlappedRefused, 1);
    }
    LookUpOnThread(pending_, host, std::to_string(port));
}

NameLookup::~NameLookup() {
    if (!Done()) KeepUntilSet(pending_->done.get(), pending_);
}

HANDLE NameLookup::Event() const {
    return pending_->done.get();
}

bool NameLookup::Done() const {
    return pending_->done.IsSet();
}

const std::vector<SocketAddress>& NameLookup::Addresses() const {
    Pending& p = *pending_;
    if (Done() && !p.taken) {
        // The overlapped lookup's outcome, as GetAddrInfoExOverlappedResult reads it.
        p.error = static_cast<int>(p.overlapped.Internal);
        if (p.error == 0) Take(p.addresses, p.result);
        p.taken = true;
    }
    return p.addresses;
}

int NameLookup::Error() const {
    Addresses();
    return pending_->error;
}

bool NameLookup::Overlapped() {
    return !::InterlockedCompareExchange(&overlappedRefused, 0, 0);
}

} // namespace brimlore
