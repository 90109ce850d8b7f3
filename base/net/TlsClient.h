// The client side of a TLS connection through the system's TLS (Schannel through SSPI), without
// any I/O of its own: the caller moves the bytes between it and the socket, so that it fits an
// event loop as well as a blocking exchange. The server's certificate is checked against the
// current user's trusted roots and the host name before anything is sent on the connection.
#pragma once

#include "TlsFunctions.h"
#include "TlsRecordScanner.h"

#include <cstddef>
#include <string>

namespace brimlore {

class TlsClient {
  public:
    // `host`: the server's name (sent as SNI, unless a numeric address, and checked against the
    // certificate). `maxHandshakeBytes`: what a handshake may take from the peer in all, the
    // first one and each one the peer asks for later. `tls`: the functions it calls.
    TlsClient(std::string host, size_t maxHandshakeBytes, const TlsFunctions& tls);
    TlsClient(std::string host, size_t maxHandshakeBytes)
        : TlsClient(std::move(host), maxHandshakeBytes, SystemTls()) {}
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // The first bytes to send (the ClientHello).
    std::string Start();
    // Bytes come from the peer: appends what must go back to `send` and decrypted application
    // data to `plain`. A handshake message after the handshake (a TLS 1.3 ticket or key
    // update, a TLS 1.2 renegotiation) is answered within the same call, before the data
    // after it is decrypted. Throws a TlsError on any failure; after one the client is of no
    // use but for Closing().
    void Receive(const char* data, size_t size, std::string& send, std::string& plain);
    // Handshake done and certificate checked; stays so through later handshakes.
    bool Established() const { return established_; }
    bool PeerClosed() const { return peerClosed_; } // the peer's close_notify came
    // The bytes the first handshake has taken from the peer.
    size_t HandshakeBytes() const { return handshakeBytes_; }
    // The records that carry `plain`; only once Established().
    std::string Encrypt(const std::string& plain);
    // The last bytes to send as the caller ends the connection, made without waiting for the
    // peer: the close_notify of an established connection (also after the peer's own), or the
    // alert the system's TLS made for a failed handshake. Empty when there is nothing to say
    // (after another failure, or a second time). Never throws.
    std::string Closing() noexcept;

  private:
    enum class Phase { Handshake, Open, Closed };

    // Runs the step of the phase until it needs more bytes.
    void Pump(std::string& send, std::string& plain);
    // One handshake call on `pending_`; false when it needs more bytes.
    bool Handshake(std::string& send);
    // Decrypts one record of `pending_`; false when it needs more bytes.
    bool Decrypt(std::string& plain);
    void HandshakeDone();
    void TakeExtra(const SecBuffer& extra, size_t fed);
    char* TargetName();
    [[noreturn]] void Fail(const std::string& what, SECURITY_STATUS status);

    const std::string host_;
    const size_t maxHandshakeBytes_;
    const TlsFunctions& tls_;
    // The name every handshake call gives: the host, but none for a numeric address, which
    // SNI may not carry.
    std::string target_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false, haveContext_ = false;
    Phase phase_ = Phase::Handshake;
    bool established_ = false, peerClosed_ = false, failed_ = false, closing_ = false;
    bool callNow_ = false;     // the next handshake call goes ahead even without new bytes
    bool renegotiate_ = false; // the next handshake call is the first after SEC_I_RENEGOTIATE
    ULONG request_;            // the context requirements, for every handshake call
    size_t handshakeBytes_ = 0, laterHandshakeBytes_ = 0;
    SecPkgContext_StreamSizes sizes_{};
    TlsRecordScanner scanner_;
    std::string pending_; // received and not yet taken by Schannel: at most one record and a bit
    std::string alert_;   // what the system's TLS made for the peer as a handshake failed
};

} // namespace brimlore
