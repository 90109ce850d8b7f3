// The client side of a TLS connection through the system's TLS (Schannel through SSPI), without
// any I/O of its own: the caller moves the bytes between it and the socket, so that it fits an
// event loop as well as a blocking exchange. The server's certificate is checked against the
// machine's trusted roots and the host name before anything is sent on the connection.
#pragma once

#include "base/Errors.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstddef>
#include <string>

namespace brimlore {

// The TLS connection failed: a certificate that is untrusted, expired or for another name, a
// record longer than the protocol allows, a handshake over its byte bound, or any other error
// of the protocol or the system's TLS.
class TlsError : public AddinError {
  public:
    using AddinError::AddinError;
};

// The longest TLS record a peer may send: a 5-byte header and at most 2^14 + 2048 bytes (the
// most that TLS 1.2 lets a compressed and encrypted record grow; TLS 1.3 allows less).
inline constexpr size_t kTlsRecordHeader = 5;
inline constexpr size_t kTlsMaxRecordBody = (1 << 14) + 2048;

// Watches the record layer of the bytes a peer sends: every record header is read as it comes
// and must name a record type of TLS (20 to 24), version 3.x and a length within the bound.
// Throws a TlsError at the first header that does not.
class TlsRecordScanner {
  public:
    void Scan(const char* data, size_t size);

  private:
    unsigned char header_[kTlsRecordHeader] = {};
    size_t headerHave_ = 0; // bytes of the header under way
    size_t bodyLeft_ = 0;   // bytes of the record under way still to come
};

class TlsClient {
  public:
    // `host`: the server's name (sent as SNI, unless a numeric address, and checked against the
    // certificate). `maxHandshakeBytes`: what the handshake may take from the peer in all.
    TlsClient(std::string host, size_t maxHandshakeBytes);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // The first bytes to send (the ClientHello).
    std::string Start();
    // Bytes come from the peer: appends what must go back to `send` and decrypted application
    // data to `plain`. Throws a TlsError on any failure; after one the client is of no use.
    void Receive(const char* data, size_t size, std::string& send, std::string& plain);
    bool Established() const { return established_; } // handshake done, certificate checked
    bool PeerClosed() const { return peerClosed_; }   // the peer's close_notify came
    // The bytes the handshake has taken from the peer so far.
    size_t HandshakeBytes() const { return handshakeBytes_; }
    // The records that carry `plain`; only once Established().
    std::string Encrypt(const std::string& plain);

  private:
    // One step of the handshake on `pending_`; false when it needs more bytes.
    bool Handshake(std::string& send);
    // Decrypts one record of `pending_`; false when it needs more bytes.
    bool Decrypt(std::string& plain);
    void CheckCertificate();
    void TakeExtra(const SecBuffer& extra, size_t fed);

    const std::string host_;
    const size_t maxHandshakeBytes_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false, haveContext_ = false;
    bool established_ = false, peerClosed_ = false;
    size_t handshakeBytes_ = 0;
    SecPkgContext_StreamSizes sizes_{};
    TlsRecordScanner scanner_;
    std::string pending_; // received and not yet taken by Schannel: at most one record and a bit
};

} // namespace brimlore
