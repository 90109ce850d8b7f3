/*
 * Builds canned hostile replies and plays one of them to each client from a single background
 * thread. The constructor opens the listener and starts that thread; it accepts a client, reads
 * its request, waits out the delay, sends the reply's bytes and then idles, resets or ends the
 * connection. Send and Watch poll the socket in short steps, so a client's close, the destructor's
 * stop flag and the connection's deadline all end the work soon. The connection records are shared
 * with the test's thread and are touched under the mutex; the reply itself is const and needs no
 * lock.
 */
#include "HostileHttpServer.h"
#include "LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"

#include <stdexcept>

namespace {

// Bounds each wait on a client's socket, and so how late a stop or a deadline is noticed.
constexpr DWORD kPollMs = 20;
constexpr DWORD kRequestTimeoutMs = 5000;

} // namespace

HostileHttpServer::Answer HostileHttpServer::EndlessHead() {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\n";
    a.repeat = "X-n: " + std::string(4000, 'n') + "\r\n";
    return a;
}

HostileHttpServer::Answer HostileHttpServer::EndlessHeaderLine() {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\nX-n: ";
    a.repeat = std::string(4000, 'n');
    return a;
}

HostileHttpServer::Answer HostileHttpServer::HugeLength() {
    Answer a;
    // The length still fits a signed 32-bit integer (at most 2147483647), so a client that parses
    // it into one sees a huge but valid size.
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nContent-Length: 2000000000\r\n\r\n";
    a.repeat = std::string(4000, 'b');
    return a;
}

HostileHttpServer::Answer HostileHttpServer::EndlessChunked() {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunk size is hexadecimal: FA0 is 4000, and must change with the count beside it.
    a.repeat = "FA0\r\n" + std::string(4000, 'c') + "\r\n";
    return a;
}

HostileHttpServer::Answer HostileHttpServer::InterimFlood() {
    // The head stays empty, which Send passes as done at once. One repeat holds 100 heads of 25
    // bytes, 2500 bytes in all.
    Answer a;
    for (int i = 0; i < 100; ++i)
        a.repeat += "HTTP/1.1 100 Continue\r\n\r\n";
    return a;
}

HostileHttpServer::Answer HostileHttpServer::ResetMidBody() {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nContent-Length: 100000\r\n\r\n" +
             std::string(5000, 'r');
    a.reset = true;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::Silent() {
    Answer a;
    a.silent = true;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::Complete(const std::string& body, DWORD delayMs,
                                                      const std::string& contentType) {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
             "\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    a.delayMs = delayMs;
    return a;
}

// With empty `bytes` the client gets no data, just the end of the connection.
HostileHttpServer::Answer HostileHttpServer::Raw(const std::string& bytes) {
    Answer a;
    a.head = bytes;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::TrickledBody(size_t length, DWORD pauseMs) {
    Answer a;
    a.head = "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nContent-Length: ";
    (a.head += std::to_string(length)) += "\r\n\r\n";
    // Serve doesn't count up to `length`: the bytes go on until the client leaves or the time is
    // up.
    a.repeat.assign(1, 't'); // not = "t": a false -Wrestrict warning in GCC 12
    a.pauseMs = pauseMs;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::TlsSilent() {
    Answer a = Silent();
    // A ClientHello need not contain a blank line; without this Serve would wait for one until the
    // request timeout and hang up.
    a.atOnce = true;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::TlsHugeRecord() {
    Answer a;
    a.head = "\x16\x03\x03\xFF\xFF";
    a.repeat = std::string(4000, '\x02');
    a.atOnce = true;
    return a;
}

HostileHttpServer::Answer HostileHttpServer::TlsEndlessRecords() {
    // A ServerHello that announces 96 KiB (more than the head limit, less than the system's
    // TLS takes), its bytes spread over records of 16 KiB.
    const std::string record = std::string("\x16\x03\x03\x40\x00", 5) + std::string(0x4000, 'h');
    Answer a;
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    // The record holds 4 bytes: type 2 and the length 0x018000, which is 98304.
    a.head = std::string("\x16\x03\x03\x00\x04\x02\x01\x80\x00", 9);
    a.repeat = record;
    a.atOnce = true;
    return a;
}

HostileHttpServer::HostileHttpServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = ListenOnLoopback(port_);
    // Started in the body, not the initializer list: the thread uses the listener, and also the
    // mutex and the records, which are declared after it.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HostileHttpServer::~HostileHttpServer() {
    stopping_ = true;
    // Joined before the listener is closed, as the thread may still be selecting on it.
    acceptor_.join();
    ::closesocket(listener_);
    ::WSACleanup();
}

std::string HostileHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HostileHttpServer::Connection> HostileHttpServer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool HostileHttpServer::WaitAllClosed(DWORD timeoutMs) const {
    return WaitUntil(
        [this] {
            std::lock_guard lock(mutex_);
            if (connections_.empty()) return false;
            // A connection the server gave up on by timeout keeps closedAt at 0, so the answer is
            // then false.
            for (const Connection& c : connections_)
                if (!c.closedAt) return false;
            return true;
        },
        timeoutMs);
}

void HostileHttpServer::AcceptLoop() {
    while (!stopping_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval wait{0, 50 * 1000};
        if (::select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        // A blocking recv or send could hold the thread past its deadline and the stop flag.
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        size_t index;
        {
            std::lock_guard lock(mutex_);
            // The index stays valid because records are only ever added, while a reference could
            // dangle when the vector grows.
            index = connections_.size();
            connections_.emplace_back();
        }
        Serve(client, index);
    }
}

// Keeps the first time noted. It takes the mutex, which is not recursive, so callers must not hold
// it.
void HostileHttpServer::NoteClosed(size_t index) {
    std::lock_guard lock(mutex_);
    if (!connections_[index].closedAt) connections_[index].closedAt = ::GetTickCount64();
}

// What the client sends meanwhile is read and dropped. With `ms` 0 it returns true without looking
// at the socket, unless the server stops or `until` has passed.
bool HostileHttpServer::Watch(SOCKET s, size_t index, DWORD ms, ULONGLONG until) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    for (;;) {
        ULONGLONG now = ::GetTickCount64();
        if (stopping_ || now >= until) return false;
        if (now >= end) return true;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        DWORD step = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kPollMs));
        timeval wait{0, static_cast<long>(step) * 1000};
        if (::select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        char buffer[4096];
        int n = ::recv(s, buffer, sizeof buffer, 0);
        // A client that only shuts down its sending side also reads as 0 here and counts as
        // closed.
        if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
            NoteClosed(index);
            return false;
        }
    }
}

bool HostileHttpServer::Send(SOCKET s, size_t index, const std::string& data, ULONGLONG until) {
    for (size_t sent = 0; sent < data.size();) {
        if (stopping_ || ::GetTickCount64() >= until) return false;
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(s, &readable);
        FD_SET(s, &writable);
        timeval wait{0, kPollMs * 1000};
        if (::select(0, &readable, &writable, nullptr, &wait) <= 0) continue;
        if (FD_ISSET(s, &readable)) {
            char buffer[4096];
            int n = ::recv(s, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
                NoteClosed(index);
                return false;
            }
        }
        if (!FD_ISSET(s, &writable)) continue;
        // May take only part of the data; `sent` moves on and the rest goes in the next round.
        int n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            std::lock_guard lock(mutex_);
            connections_[index].sent += static_cast<size_t>(n);
            if (!connections_[index].answeredAt)
                connections_[index].answeredAt = ::GetTickCount64();
        } else if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            NoteClosed(index);
            return false;
        }
    }
    return true;
}

void HostileHttpServer::Serve(SOCKET client, size_t index) {
    // Counted from the accept, so the request and the delay use up part of it.
    const ULONGLONG until = ::GetTickCount64() + kMaxServeMs;
    // The request head, up to the blank line.
    std::string request;
    const ULONGLONG requestUntil = ::GetTickCount64() + kRequestTimeoutMs;
    while (answer_.atOnce ? request.empty() : request.find("\r\n\r\n") == std::string::npos) {
        if (stopping_ || ::GetTickCount64() >= requestUntil) {
            ::closesocket(client);
            return;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client, &readable);
        timeval wait{0, kPollMs * 1000};
        if (::select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        char buffer[4096];
        int n = ::recv(client, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
            NoteClosed(index);
            ::closesocket(client);
            return;
        }
        if (n > 0) request.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        connections_[index].request = request;
    }

    DWORD delay = answer_.delayMs;
    if (const ULONGLONG from = answer_.delayFrom ? answer_.delayFrom->load() : 0) {
        // With from 1000 and delayMs 300, a request complete at 1120 waits 180 more; at 1400 the
        // delay is 0, as the unsigned subtraction would wrap.
        const ULONGLONG now = ::GetTickCount64(), end = from + answer_.delayMs;
        delay = end > now ? static_cast<DWORD>(end - now) : 0;
    }
    bool going = Watch(client, index, delay, until);
    if (going && !answer_.silent) {
        if (answer_.trickleMs) {
            for (size_t i = 0; going && i < answer_.head.size(); ++i)
                going = Send(client, index, answer_.head.substr(i, 1), until) &&
                        Watch(client, index, answer_.trickleMs, until);
        } else {
            going = Send(client, index, answer_.head, until);
        }
        // An empty repeat must stay out: Send and a zero pause would both succeed at once and spin
        // until the deadline.
        while (going && !answer_.repeat.empty() && !answer_.reset)
            going = Send(client, index, answer_.repeat, until) &&
                    Watch(client, index, answer_.pauseMs, until);
    }
    if (going && answer_.silent) {
        while (Watch(client, index, kPollMs, until)) {
        }
    } else if (going && answer_.reset) {
        linger abort{1, 0}; // closing now resets the connection
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&abort), sizeof abort);
        // Noted here because the client's own close will never be seen, and WaitAllClosed would
        // wait for it in vain.
        NoteClosed(index);
    } else if (going) {
        // All said: the end of the connection is the end of the answer; then the client's
        // close is awaited.
        ::shutdown(client, SD_SEND);
        while (Watch(client, index, kPollMs, until)) {
        }
    }
    ::closesocket(client);
}
