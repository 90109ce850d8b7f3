/*
 * Runs a small HTTP/1.1 server on threads of the test program. One thread accepts connections and
 * gives each its own worker, which reads one request head, records it, copies the reply set for
 * that path and sends it in the manner the reply asks for. Tests and workers share the reply,
 * count and head maps under one mutex. Every wait is cut into short steps that look at
 * `stopping_`, so the destructor can join all threads even while replies are silent, endless or
 * delayed.
 */
#include "LoopbackHttpServer.h"

#include <stdexcept>

namespace {

// The step in which `Wait` sleeps, and so about the longest a waiting worker takes to notice that
// the server stops.
constexpr DWORD kPollMs = 10;
// Only idle time counts against this: `Serve` adds 50 for each poll that brings nothing, so a
// client is dropped at the 101st idle poll (5050 > 5000), however long a slowly arriving head
// takes in all.
constexpr DWORD kHeadTimeoutMs = 5000;

const char* ReasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    // Any other status still gives a well-formed status line, such as "HTTP/1.1 503 Status";
    // clients go by the number.
    default:
        return "Status";
    }
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// Whether `s` becomes readable (or writable) within `ms`.
bool Ready(SOCKET s, bool forWriting, DWORD ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Winsock ignores the
    // first argument of `select`. A connection the peer has closed also counts as readable, and
    // `recv` then returns 0.
    timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    return ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &wait) ==
           1;
}

} // namespace

SOCKET ListenOnLoopback(int& port) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("no Winsock");
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 lets the system pick a free one; `getsockname` then tells which.
    sockaddr_in address = Loopback(0);
    int size = sizeof address;
    if (listener == INVALID_SOCKET ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // On failure nothing stays behind: the socket is closed and the Winsock start undone
        // before the throw, so the caller cleans up only after success.
        if (listener != INVALID_SOCKET) ::closesocket(listener);
        ::WSACleanup();
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return listener;
}

LoopbackHttpServer::LoopbackHttpServer() {
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; the backlog holds it until the first accept.
    listener_ = ListenOnLoopback(port_);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The order matters: the flag ends all loops, and only the acceptor adds to `workers_`,
    // without a lock, so it must be joined before the vector is walked. The listener closes last,
    // when no thread uses it any more.
    stopping_ = true;
    acceptor_.join(); // no new workers after this
    for (std::thread& worker : workers_)
        worker.join();
    ::closesocket(listener_);
    ::WSACleanup();
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackHttpServer::Answer(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

int LoopbackHttpServer::Requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

int LoopbackHttpServer::TotalRequests() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (auto& [path, count] : counts_)
        total += count;
    return total;
}

std::string LoopbackHttpServer::LastRequest(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = heads_.find(path);
    return it == heads_.end() ? "" : it->second;
}

int LoopbackHttpServer::UnusedPort() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port is read while the socket is still bound, and the socket never listens, so
    // connections to it are refused once it is closed.
    sockaddr_in address = Loopback(0);
    int size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::closesocket(s);
    ::WSACleanup();
    return ntohs(address.sin_port);
}

void LoopbackHttpServer::AcceptLoop() {
    while (!stopping_) {
        // Waits in steps of 50 ms instead of blocking in `accept`, which would keep the
        // destructor's join from returning until another client came.
        if (!Ready(listener_, false, 50)) continue;
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        // Non-blocking, so that neither `recv` nor `send` can hold a worker past a stop; waiting
        // is left to `Ready`.
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

bool LoopbackHttpServer::Wait(DWORD ms) {
    // Rounds up to whole steps: 25 ms sleeps three times 10 ms. With 0 it doesn't sleep and only
    // reports whether the server still runs.
    for (DWORD waited = 0; waited < ms; waited += kPollMs) {
        if (stopping_) return false;
        ::Sleep(kPollMs);
    }
    return !stopping_;
}

bool LoopbackHttpServer::SendAll(SOCKET s, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        if (stopping_) return false;
        if (!Ready(s, true, 50)) continue;
        // May take only part of the data; the loop goes on from `sent`. A full send buffer
        // (WSAEWOULDBLOCK) is no failure, just another turn.
        int n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n > 0)
            sent += n;
        else if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return false; // the client went
    }
    return true;
}

void LoopbackHttpServer::Serve(SOCKET client) {
    // The request head, up to the blank line; a body is never expected.
    std::string head;
    for (DWORD waited = 0; head.find("\r\n\r\n") == std::string::npos;) {
        if (stopping_ || waited > kHeadTimeoutMs) {
            ::closesocket(client);
            return;
        }
        if (!Ready(client, false, 50)) {
            waited += 50;
            continue;
        }
        char buffer[4096];
        int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
            ::closesocket(client); // the client went
            return;
        }
        if (n > 0) head.append(buffer, n);
    }
    // Keeps the line end of the last header and drops the blank line and whatever followed it.
    head.resize(head.find("\r\n\r\n") + 2);
    // With no space in the head, npos + 1 wraps to 0, which the next line tests for. "GET /a?b=1
    // HTTP/1.1" gives start 4 and end 10, so the path is "/a?b=1", query included.
    size_t start = head.find(' ') + 1, end = head.find(' ', start);
    std::string path =
        start == 0 || end == std::string::npos ? "" : head.substr(start, end - start);

    Reply reply(404, "text/plain", "not found");
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so silent and delayed requests count too. The reply is
        // copied, so the lock isn't held during a slow answer and the test may change the reply
        // meanwhile.
        ++counts_[path];
        heads_[path] = head;
        if (auto it = replies_.find(path); it != replies_.end()) reply = it->second;
    }

    // Holds the connection open without a byte until the server stops.
    if (reply.silent) {
        while (Wait(1000)) {
        }
    } else if (Wait(reply.delayMs)) {
        std::string answer =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
        if (!reply.contentType.empty()) answer += "Content-Type: " + reply.contentType + "\r\n";
        // An endless body has no length to declare; the client reads until the connection closes.
        if (!reply.endless)
            answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        answer += reply.extraHeaders + "Connection: close\r\n\r\n";
        // Looked at before `endless`: a reply with both set is trickled once and then closed.
        if (reply.trickleMs) {
            std::string all = answer + reply.body;
            for (size_t i = 0; i < all.size() && SendAll(client, all.substr(i, 1)); ++i)
                if (!Wait(reply.trickleMs)) break;
        } else if (reply.endless) {
            bool going = SendAll(client, answer);
            while (going && !reply.body.empty() && Wait(reply.chunkDelayMs))
                going = SendAll(client, reply.body);
        } else if (SendAll(client, answer + reply.body)) {
            ::shutdown(client, SD_SEND);
            // Lets the client read everything before the socket goes.
            for (DWORD waited = 0; waited < 2000 && !stopping_; waited += 50) {
                if (!Ready(client, false, 50)) continue;
                char buffer[512];
                // What the client still sends is read and thrown away, because closing a socket
                // with unread data can reset the connection and cost the client the end of the
                // answer. Ends when the client closes, or after about 2 s.
                int n = ::recv(client, buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) break;
            }
        }
    }
    ::closesocket(client);
}
