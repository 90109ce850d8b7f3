// The TLS client: the record layer's bounds on bytes given to it directly, and whole exchanges
// with the tests' loopback TLS front, whose certificates are trusted, for another name,
// expired, from an unknown authority or too large a chain.
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsFront.h"

#include "base/net/TlsClient.h"
#include "subsystems/icons/HttpClient.h"

#include <gtest/gtest.h>

#include <memory>

using namespace brimlore;

namespace {

constexpr size_t kHandshakeBound = 64 << 10; // the favicon downloads' head limit
constexpr DWORD kExchangeMs = 10000;

std::string Record(unsigned char type, size_t length, unsigned char major = 3) {
    std::string r{static_cast<char>(type), static_cast<char>(major), 3,
                  static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    r.append(length, 'x');
    return r;
}

// One exchange over a blocking loopback socket: the handshake, `request` encrypted, and what
// comes back decrypted until the peer's close. Throws what the client throws.
struct Exchange {
    std::string plain;
    bool peerClosed = false;
    size_t handshakeBytes = 0;
};

Exchange Talk(const std::string& host, int port, const std::string& request,
              size_t handshakeBound = kHandshakeBound) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct Closer {
        SOCKET s;
        ~Closer() { ::closesocket(s); }
    } closer{s};
    DWORD timeout = kExchangeMs;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect");
    auto sendAll = [s](const std::string& data) {
        if (!data.empty() && ::send(s, data.data(), static_cast<int>(data.size()), 0) !=
                                 static_cast<int>(data.size()))
            throw std::runtime_error("cannot send");
    };
    TlsClient tls(host, handshakeBound);
    sendAll(tls.Start());
    Exchange x;
    bool requested = false;
    char buffer[16384];
    for (;;) {
        if (tls.Established() && !requested) {
            sendAll(tls.Encrypt(request));
            requested = true;
        }
        int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::string send;
        tls.Receive(buffer, static_cast<size_t>(n), send, x.plain);
        sendAll(send);
        if (tls.PeerClosed()) break;
    }
    if (!tls.Established()) throw std::runtime_error("the connection ended in the handshake");
    x.peerClosed = tls.PeerClosed();
    x.handshakeBytes = tls.HandshakeBytes();
    return x;
}

const std::string kRequest = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

} // namespace

TEST(TlsRecords, EveryRecordHeaderIsCheckedInAnyPieces) {
    // A stream of records of every type, the longest allowed among them, passes in any pieces.
    std::string good = Record(22, 40) + Record(20, 1) + Record(21, 2) +
                       Record(23, kTlsMaxRecordBody) + Record(24, 0) + Record(23, 7);
    for (size_t piece : {good.size(), size_t(1), size_t(3), size_t(4096)}) {
        TlsRecordScanner scanner;
        for (size_t at = 0; at < good.size(); at += piece)
            ASSERT_NO_THROW(scanner.Scan(good.data() + at, std::min(piece, good.size() - at)))
                << "pieces of " << piece;
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one byte over the longest record", Record(23, kTlsMaxRecordBody + 1)},
        {"the largest length a header holds", Record(22, 0) + Record(22, 0xFFFF).substr(0, 5)},
        {"a plain HTTP answer", "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"an unknown record type", Record(25, 3)},
        {"record type 0", Record(0, 3)},
        {"not version 3", Record(22, 3, 2)},
        {"a bad header after a good record", Record(22, 10) + Record(99, 1)},
    };
    for (const Case& c : cases)
        for (size_t piece : {c.bytes.size(), size_t(1)}) {
            TlsRecordScanner scanner;
            EXPECT_THROW(
                {
                    for (size_t at = 0; at < c.bytes.size(); at += piece)
                        scanner.Scan(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
                },
                TlsError)
                << c.name << ", pieces of " << piece;
        }
}

TEST(TlsRecords, TheClientRefusesAHostileRecordAtItsHeader) {
    // Straight after the ClientHello: the first header that breaks a bound ends the handshake,
    // before its body is waited for.
    for (const std::string& bytes : {Record(22, 0xFFFF).substr(0, 5), std::string("HTTP/1.1 ")}) {
        TlsClient tls("127.0.0.1", kHandshakeBound);
        ASSERT_FALSE(tls.Start().empty());
        std::string send, plain;
        EXPECT_THROW(tls.Receive(bytes.data(), bytes.size(), send, plain), TlsError);
        EXPECT_FALSE(tls.Established());
    }
    // Handshake records whose bodies Schannel waits for, over the bound: refused once the
    // bytes pass it, long before a peer could make Schannel buffer without end.
    TlsClient tls("127.0.0.1", 1000);
    tls.Start();
    std::string hello = Record(22, 0).substr(0, 5);
    hello[3] = 0x40; // 16384 bytes announced
    hello += std::string(2, '\x02') + std::string(1000, '\0');
    std::string send, plain;
    EXPECT_THROW(tls.Receive(hello.data(), hello.size(), send, plain), TlsError);
}

TEST(TlsExchange, CertificatesAreCheckedAgainstTheMachineRootsAndTheName) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted())
        << "the test authority is not in the prefix's ROOT store (tools/run-tests.sh adds it)";
    LoopbackHttpServer server;
    server.Answer("/favicon.ico", {200, "image/x-icon", "icon-bytes"});
    using C = TlsFront::Certificate;
    using M = TlsFront::Mode;
    TlsFront front({{C::Trusted, server.Port()},
                    {C::OtherName, server.Port()},
                    {C::Expired, server.Port()},
                    {C::Untrusted, server.Port()},
                    {C::BigChain, server.Port()},
                    {C::Trusted, server.Port(), M::Tls12},
                    {C::Trusted, server.Port(), M::NoTickets}});
    struct Case {
        const char* name;
        size_t listener;
        const char* host;
        const char* failure; // a word of the error; nullptr: the exchange succeeds
    } cases[] = {
        {"trusted, by address", 0, "127.0.0.1", nullptr},
        {"trusted, by name", 0, "localhost", nullptr},
        {"trusted, TLS 1.2", 5, "127.0.0.1", nullptr},
        {"trusted, no tickets after the handshake", 6, "localhost", nullptr},
        {"trusted, another name asked", 0, "other.invalid", "another name"},
        {"trusted, another address asked", 0, "127.0.0.2", "another name"},
        {"for another name", 1, "127.0.0.1", "another name"},
        {"expired", 2, "127.0.0.1", "expired"},
        {"from an unknown authority", 3, "127.0.0.1", "not trusted"},
        {"a chain over the handshake bound", 4, "127.0.0.1", "larger than the limit"},
    };
    for (const Case& c : cases) {
        int before = server.Requests("/favicon.ico");
        try {
            Exchange x = Talk(c.host, front.Port(c.listener), kRequest);
            EXPECT_EQ(c.failure, nullptr) << c.name << ": succeeded";
            EXPECT_NE(x.plain.find("\r\n\r\nicon-bytes"), std::string::npos) << c.name;
            EXPECT_GT(x.handshakeBytes, 0u) << c.name;
            EXPECT_LT(x.handshakeBytes, 8000u) << c.name;
        } catch (const TlsError& e) {
            if (!c.failure) {
                ADD_FAILURE() << c.name << ": " << e.what();
                continue;
            }
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos)
                << c.name << ": " << e.what();
            // Nothing was sent on a connection that failed its check.
            EXPECT_EQ(server.Requests("/favicon.ico"), before) << c.name;
        }
    }
}

namespace {

// The tests' second authority (tests/tls/user-ca.der) in the current user's ROOT store for the
// object's life. Other tests of the same prefix never meet it: none of their certificates
// comes from it.
class UserRoot {
  public:
    UserRoot() {
        std::string der = ReadWholeFile("Z:" BRIMLORE_TLS_DIR "/user-ca.der");
        store_ =
            ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "ROOT");
        if (!store_ || der.empty() ||
            !::CertAddEncodedCertificateToStore(
                store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added_) ||
            !::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr))
            throw std::runtime_error("cannot add the user authority (error " +
                                     std::to_string(::GetLastError()) + ")");
    }
    // Written through at once: other handles of the store see a change only once committed.
    ~UserRoot() {
        if (added_) ::CertDeleteCertificateFromStore(added_); // frees `added_` too
        if (store_) {
            ::CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            ::CertCloseStore(store_, 0);
        }
    }
    UserRoot(const UserRoot&) = delete;
    UserRoot& operator=(const UserRoot&) = delete;

  private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

constexpr char kUserAuthority[] = "Brimlore User Authority";

} // namespace

// A root the user trusted for themselves (a company proxy's) counts beside the machine's.
TEST(TlsExchange, ARootInTheCurrentUsersStoreAloneIsTrusted) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted());
    ASSERT_FALSE(TlsFront::StoreHolds(CERT_SYSTEM_STORE_LOCAL_MACHINE, kUserAuthority))
        << "the user authority must not be in the machine's store";
    // Added before the process builds its first chain.
    UserRoot root;
    ASSERT_TRUE(TlsFront::StoreHolds(CERT_SYSTEM_STORE_CURRENT_USER, kUserAuthority));
    ASSERT_FALSE(TlsFront::StoreHolds(CERT_SYSTEM_STORE_LOCAL_MACHINE, kUserAuthority));

    LoopbackHttpServer server;
    server.Answer("/favicon.ico", {200, "image/x-icon", "icon-bytes"});
    using C = TlsFront::Certificate;
    TlsFront front({{C::UserTrusted, server.Port()}, {C::Trusted, server.Port()}});
    struct Case {
        const char* name;
        size_t listener;
        const char* host;
    } cases[] = {
        {"the user's root, by address", 0, "127.0.0.1"},
        {"the user's root, by name", 0, "localhost"},
        {"the machine's root beside it", 1, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        try {
            Exchange x = Talk(c.host, front.Port(c.listener), kRequest);
            EXPECT_NE(x.plain.find("\r\n\r\nicon-bytes"), std::string::npos) << c.name;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
    // A name the certificate does not hold is still refused.
    EXPECT_THROW(Talk("other.invalid", front.Port(0), kRequest), TlsError);
}

// The download ends a connection it established with its close_notify, and says nothing on
// one whose certificate it refused.
TEST(TlsExchange, TheDownloadEndsWithItsCloseNotify) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted());
    LoopbackHttpServer server;
    server.Answer("/favicon.ico", {200, "image/x-icon", "icon-bytes"});
    using C = TlsFront::Certificate;
    const auto report = TlsFront::Mode::CloseReport;
    TlsFront front({{C::Trusted, server.Port(), report}, {C::Untrusted, server.Port(), report}});

    ULONGLONG start = ::GetTickCount64();
    try {
        EXPECT_EQ(HttpGet(front.Url(0)).body, "icon-bytes");
    } catch (const HttpError& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_LT(::GetTickCount64() - start, 3000u);
    EXPECT_EQ(front.NextReport(5000), "close_notify");

    EXPECT_THROW(HttpGet(front.Url(1)), HttpError);
    EXPECT_EQ(front.NextReport(5000), "without close_notify");
}
