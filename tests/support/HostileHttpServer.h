// An HTTP server for tests and benchmarks that answers every request in one hostile (or slow)
// way: it listens on 127.0.0.1 on a port the system picks and notes, for every connection,
// how much it sent and when it saw the client close it. It serves one connection at a time, on
// the thread that accepts them (no thread per connection, so that a test can tell the memory
// the client takes), each for at most a bounded time (kMaxServeMs); the destructor ends it.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HostileHttpServer {
  public:
    static constexpr DWORD kMaxServeMs = 30000;

    // What a connection gets once its request head has come: `head` after `delayMs` (one byte
    // every `trickleMs` when that is set), then `repeat` again and again, `pauseMs` apart, until
    // the client goes. With `reset` the connection is reset after the head instead.
    struct Answer {
        std::string head;
        std::string repeat;
        DWORD delayMs = 0, trickleMs = 0, pauseMs = 0;
        // Where set (and not 0 once the request has come), the tick from which `delayMs` counts,
        // for instance the start of the client's call; else it counts from the request's end.
        const std::atomic<ULONGLONG>* delayFrom = nullptr;
        bool reset = false;
        bool silent = false; // sends nothing at all
        // Answers once the client's first bytes have come (a TLS ClientHello), not waiting for
        // a request head.
        bool atOnce = false;
    };

    // The hostile kinds. Each answers "HTTP/1.1 200 OK" unless said otherwise.
    static Answer EndlessHead();       // then "X-n: <4000 bytes>" header lines without end
    static Answer EndlessHeaderLine(); // then one header line that never ends
    static Answer HugeLength();        // Content-Length: 2000000000, and a body without end
    static Answer EndlessChunked();    // chunks of 4000 bytes without end
    static Answer InterimFlood();      // "HTTP/1.1 100 Continue" heads without end
    static Answer ResetMidBody();      // a head for 100000 bytes, 5000 of them, then a reset
    static Answer Silent();            // nothing
    // `body` complete with its length and content type, after `delayMs`.
    static Answer Complete(const std::string& body, DWORD delayMs = 0,
                           const std::string& contentType = "image/x-icon");
    // Those bytes exactly, then the end of the connection.
    static Answer Raw(const std::string& bytes);
    // A head that promises `length` bytes, then one byte every `pauseMs`.
    static Answer TrickledBody(size_t length, DWORD pauseMs);
    // TLS servers that never finish a handshake, answering the ClientHello with:
    static Answer TlsSilent();         // nothing
    static Answer TlsHugeRecord();     // a handshake record header of 65535 bytes, then its bytes
    static Answer TlsEndlessRecords(); // a ServerHello of 96 KiB in records of 16 KiB

    explicit HostileHttpServer(Answer answer); // listening when it returns
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    unsigned short Port() const { return static_cast<unsigned short>(port_); }
    std::string Url(const std::string& path = "/favicon.ico") const;

    struct Connection {
        std::string request; // the request head as it came
        // GetTickCount64 when the client's close was seen (or the server reset the connection
        // as its answer says); 0: not yet.
        ULONGLONG closedAt = 0;
        size_t sent = 0;          // bytes sent to the client
        ULONGLONG answeredAt = 0; // GetTickCount64 when its first bytes went out; 0: none yet
    };
    std::vector<Connection> Connections() const;
    // Waits until every connection so far has been seen closed by its client, at most
    // `timeoutMs`; answers whether they were (false when none came).
    bool WaitAllClosed(DWORD timeoutMs) const;

  private:
    void AcceptLoop();
    void Serve(SOCKET client, size_t index);
    // Sends `data` while watching for the client's close; false once the client has gone, the
    // server stops or the connection's time is up.
    bool Send(SOCKET s, size_t index, const std::string& data, ULONGLONG until);
    // Waits `ms` while watching for the client's close; false as Send.
    bool Watch(SOCKET s, size_t index, DWORD ms, ULONGLONG until);
    void NoteClosed(size_t index);

    const Answer answer_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
};
