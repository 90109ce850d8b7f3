// An HTTP server for tests, inside the test program: it listens on 127.0.0.1 on a port the
// system picks, answers each path as the test tells it, and counts the requests per path.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Starts Winsock and listens on 127.0.0.1 at a port the system picks, which goes to `port`.
// Throws std::runtime_error, Winsock stopped again, when it cannot; otherwise the caller closes
// the socket and calls WSACleanup.
SOCKET ListenOnLoopback(int& port);

class LoopbackHttpServer {
  public:
    struct Reply {
        Reply(int status = 200, std::string contentType = "image/x-icon", std::string body = "")
            : status(status), contentType(std::move(contentType)), body(std::move(body)) {}
        // One more header line, "Name: value".
        Reply& Header(const std::string& line) { return extraHeaders += line + "\r\n", *this; }
        // Waits before answering.
        Reply& Delay(DWORD ms) { return delayMs = ms, *this; }
        // Accepts the request and never answers.
        Reply& Silent() { return silent = true, *this; }
        // Sends the body again and again, `pauseMs` apart, until the client goes.
        Reply& Endless(DWORD pauseMs = 0) { return endless = true, chunkDelayMs = pauseMs, *this; }
        // Sends the whole answer, head first, one byte every `pauseMs`.
        Reply& Trickle(DWORD pauseMs) { return trickleMs = pauseMs, *this; }

        int status;
        std::string contentType; // no header when empty
        std::string body;
        std::string extraHeaders;
        DWORD delayMs = 0;
        bool silent = false;
        bool endless = false;
        DWORD chunkDelayMs = 0;
        DWORD trickleMs = 0;
    };

    LoopbackHttpServer();  // listening when it returns
    ~LoopbackHttpServer(); // stops, and closes every connection, silent ones included
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string Url(const std::string& path) const;

    // How `path` (the request target, query included) is answered from now on. Paths without a
    // reply get 404 with a short text.
    void Answer(const std::string& path, Reply reply);
    int Requests(const std::string& path) const;
    int TotalRequests() const;
    // The head (request line and headers) of the last request for `path`; "" when none came.
    std::string LastRequest(const std::string& path) const;

    // A loopback port on which nobody listens (bound for a moment, then released).
    static int UnusedPort();

  private:
    void AcceptLoop();
    void Serve(SOCKET client);
    bool SendAll(SOCKET s, const std::string& data);
    bool Wait(DWORD ms); // false when the server stops meanwhile

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> counts_;
    std::map<std::string, std::string> heads_;
    std::vector<std::thread> workers_;
};
