// The tests' loopback TLS server: tests/tls/tls_front.py, a Python program run beside the test
// (in its slot's network namespace), which answers TLS on ports of its own with the test
// certificates and passes what it decrypts on to plain loopback servers of the test, such as
// LoopbackHttpServer or HostileHttpServer. The test authority that signed the trusted
// certificates is in the test prefix's machine ROOT store (tools/run-tests.sh puts it there).
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <string>
#include <vector>

class TlsFront {
  public:
    // The certificates of tests/tls (tests/tls/make-certs.sh says what each is).
    enum class Certificate { Trusted, OtherName, Expired, Untrusted, BigChain, UserTrusted };
    // Unless said otherwise, TLS 1.3 with two session tickets after the handshake.
    // CloseReport: the listener tells how each connection's client ended (NextReport).
    enum class Mode { Default, Tls12, NoTickets, CloseReport };
    struct Listener {
        Certificate certificate;
        int backendPort; // a plain server on 127.0.0.1
        Mode mode = Mode::Default;
    };

    // Listening when it returns; throws std::runtime_error when the front does not come up.
    explicit TlsFront(const std::vector<Listener>& listeners);
    ~TlsFront(); // the front ends with the control connection
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int Port(size_t listener) const { return ports_.at(listener); }
    // "https://HOST:PORT" of a listener followed by `path`.
    std::string Url(size_t listener, const std::string& path = "/favicon.ico",
                    const std::string& host = "127.0.0.1") const;

    // How the next connection of a CloseReport listener ended on the client's side:
    // "close_notify", "without close_notify", "none" (no end in the front's time); "" when no
    // report came within `waitMs`.
    std::string NextReport(DWORD waitMs);

    // Whether the test prefix's machine ROOT store holds the test authority.
    static bool AuthorityTrusted();
    // Whether the ROOT store of `location` (CERT_SYSTEM_STORE_LOCAL_MACHINE or _CURRENT_USER)
    // holds the authority whose subject is `name`.
    static bool StoreHolds(DWORD location, const char* name);

  private:
    SOCKET listener_ = INVALID_SOCKET, controlSocket_ = INVALID_SOCKET;
    std::vector<int> ports_;
    std::string control_; // what the control connection said after the ports
};
