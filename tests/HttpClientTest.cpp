// The favicon downloads' HTTP client: the address and the response as it decodes them, the
// answers of a plain server handed back as sent, and the transport against hostile servers on
// loopback, each case bounded as a whole, its connection closed once given up (the server sees
// the close) and the process's memory hardly growing. The hostile cases run side by side, so
// that the suite waits out the bound once.
#include "tests/support/BadNetwork.h"
#include "tests/support/HostileHttpServer.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ProcessMeter.h"
#include "tests/support/TestImages.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TlsFront.h"

#include "subsystems/icons/HttpClient.h"
#include "subsystems/icons/HttpMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace brimlore;

namespace {

constexpr DWORD kBoundMs = 10000;    // HttpLimits' default whole bound
constexpr DWORD kCloseSeenMs = 1000; // from giving up to the server seeing the close
// The whole process, every hostile case at once: under 2 MiB a download (its thread, which
// Wine gives about 1 MiB, its buffers and a body of up to 1 MiB).
constexpr double kGrowthMb = 16;

// One response fed to a decoder with the default limits, in pieces of `piece` bytes (0: all at
// once), then the connection's end unless the response completed first.
HttpResponse Decode(const std::string& bytes, size_t piece = 0) {
    HttpLimits limits;
    HttpResponseDecoder decoder(limits.maxHeadBytes, limits.maxBodyBytes);
    bool complete = false;
    if (piece == 0) piece = bytes.size() ? bytes.size() : 1;
    for (size_t at = 0; at < bytes.size() && !complete; at += piece)
        complete = decoder.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (!complete) decoder.End();
    return decoder.Response();
}

} // namespace

// ---- The address and the request

TEST(HttpUrl, AddressesAreTakenApartOrRefused) {
    struct Case {
        const char* url;
        const char* host; // nullptr: refused with an HttpError
        unsigned short port = 0;
        const char* hostHeader = nullptr;
        const char* path = nullptr;
        bool tls = false;
    } cases[] = {
        {"http://www.example.com/favicon.ico", "www.example.com", 80, "www.example.com",
         "/favicon.ico"},
        {"HTTP://Example.COM", "Example.COM", 80, "Example.COM", "/"},
        {"http://127.0.0.1:8080/a.ico?v=2#top", "127.0.0.1", 8080, "127.0.0.1:8080", "/a.ico?v=2"},
        {"http://host?q=1", "host", 80, "host", "/?q=1"},
        {"http://user:secret@host/x", "host", 80, "host", "/x"},
        {"http://[::1]:81/i.ico", "::1", 81, "[::1]:81", "/i.ico"},
        {"http://host:80/", "host", 80, "host", "/"},
        // Bytes that may not stand in a request line are encoded, so nothing can be added to
        // the head.
        {"http://host/a b\r\nX-Evil: 1", "host", 80, "host", "/a%20b%0D%0AX-Evil:%201"},
        {"http://host/\xE4", "host", 80, "host", "/%E4"},
        {"https://www.example.com/favicon.ico", "www.example.com", 443, "www.example.com",
         "/favicon.ico", true},
        {"HTTPS://host:443", "host", 443, "host", "/", true},
        {"https://host:80/x", "host", 80, "host:80", "/x", true},
        {"http://host:443/x", "host", 443, "host:443", "/x"},
        {"https://[::1]/i.ico", "::1", 443, "[::1]", "/i.ico", true},
        {"https://", nullptr},
        {"https://host:0/", nullptr},
        {"ftp://127.0.0.1/favicon.ico", nullptr},
        {"", nullptr},
        {"not a url", nullptr},
        {"http://", nullptr},
        {"http:///path", nullptr},
        {"http://host:0/", nullptr},
        {"http://host:65536/", nullptr},
        {"http://host:8x/", nullptr},
        {"http://bad host/", nullptr},
        {"http://[::1/", nullptr},
        {"file:///C:/x.ico", nullptr},
    };
    for (const Case& c : cases) {
        if (!c.host) {
            EXPECT_THROW(ParseHttpUrl(c.url), HttpError) << c.url;
            continue;
        }
        HttpTarget t = ParseHttpUrl(c.url);
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.hostHeader, c.hostHeader) << c.url;
        EXPECT_EQ(t.path, c.path) << c.url;
        EXPECT_EQ(t.tls, c.tls) << c.url;
        EXPECT_EQ(ParseHttpUrl(TargetUrl(t)).hostHeader, t.hostHeader) << c.url;
    }
    EXPECT_THROW(ParseHttpUrl("http://host/" + std::string(3000, 'a')), HttpError);
}

TEST(HttpUrl, TheRequestClosesTheConnectionAndAsksNoCache) {
    EXPECT_EQ(GetRequestHead(ParseHttpUrl("http://127.0.0.1:81/f.ico?x")),
              "GET /f.ico?x HTTP/1.1\r\nHost: 127.0.0.1:81\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Brimlore-Expert)\r\nAccept: */*\r\n"
              "Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n");
}

// ---- Decoding the response

TEST(HttpDecoder, ResponsesDecodeTheSameInAnyPieces) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        const char* contentType;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nContent-Length: 4\r\n\r\nicon",
         200, "image/x-icon", "icon"},
        {"what follows the length is not read",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabGARBAGE", 200, "", "ab"},
        {"until the close", "HTTP/1.0 200 OK\r\ncontent-type:  text/html \r\n\r\n<html>", 200,
         "text/html", "<html>"},
        {"line feeds only", "HTTP/1.1 404 Not Found\nContent-Length: 3\n\nnop", 404, "", "nop"},
        {"no reason", "HTTP/1.1 302\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", 302, "", ""},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
         "4;name=v\r\nicon\r\nA\r\n-file-data\r\n0\r\nX-Trailer: 1\r\n\r\nAFTER",
         200, "", "icon-file-data"},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nab\r\n0\r\n\r\n",
         200, "", "ab"},
        {"interim answers are skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1\r\n\r\nz",
         200, "image/png", "z"},
        {"the first content type counts",
         "HTTP/1.1 200 OK\r\nContent-Type: a/b\r\nContent-Type: c/d\r\nContent-Length: 0\r\n\r\n",
         200, "a/b", ""},
        {"no body for 204 and 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", 304,
         "", ""},
    };
    for (const Case& c : cases)
        for (size_t piece : {0, 1, 3, 7}) {
            HttpResponse r;
            ASSERT_NO_THROW(r = Decode(c.bytes, piece)) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.status, c.status) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.contentType, c.contentType) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.body, c.body) << c.name << ", pieces of " << piece;
        }
}

TEST(HttpDecoder, BrokenCutShortAndOversizedResponsesFail) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const size_t head = HttpLimits{}.maxHeadBytes, body = HttpLimits{}.maxBodyBytes;
    EXPECT_EQ(head, 64u << 10);
    EXPECT_EQ(body, 1u << 20);
    // A head just within its limit decodes.
    std::string fits = ok + "X: " + std::string(head - ok.size() - 7, 'h') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), head);
    EXPECT_EQ(Decode(fits).status, 200);
    EXPECT_EQ(
        Decode(ok + "Content-Length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b'))
            .body.size(),
        body);

    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"a bad status", "HTTP/1.1 2x0 OK\r\n\r\n"},
        {"a header without a colon", ok + "broken\r\n\r\n"},
        {"a head cut short", ok + "Content-Length: 4\r\n"},
        {"a body cut short", ok + "Content-Length: 4\r\n\r\nabc"},
        {"a chunk cut short", ok + "Transfer-Encoding: chunked\r\n\r\n4\r\nab"},
        {"no last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"},
        {"a bad chunk size", ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"},
        {"data after a chunk", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"},
        {"a bad length", ok + "Content-Length: -1\r\n\r\n"},
        {"contradicting lengths", ok + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
        {"a head over the limit", ok + "X: " + std::string(head, 'h') + "\r\n\r\n"},
        {"a line over the limit", ok + "X: " + std::string(head, 'h')},
        {"interim heads over the limit",
         [] {
             std::string flood;
             while (flood.size() <= HttpLimits{}.maxHeadBytes)
                 flood += "HTTP/1.1 100 Continue\r\n\r\n";
             return flood + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
         }()},
        {"a declared length over the limit", ok + "Content-Length: 2000000000\r\n\r\n"},
        {"a length one over the limit", ok + "Content-Length: " + std::to_string(body + 1) +
                                            "\r\n\r\n" + std::string(body + 1, 'b')},
        {"a body until the close over the limit", ok + "\r\n" + std::string(body + 1, 'b')},
        {"a chunk size over the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n"},
        {"chunks over the limit", ok + "Transfer-Encoding: chunked\r\n\r\n80000\r\n" +
                                      std::string(0x80000, 'c') + "\r\n80001\r\n"},
        {"a chunk size line over its limit",
         ok + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(2000, 'e') + "\r\nx\r\n"},
        {"trailers over the limit",
         ok + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: " + std::string(head, 't') + "\r\n\r\n"},
    };
    for (const Case& c : cases)
        for (size_t piece : {0, 4096}) // pieces of a read, so that no case is a single call
            EXPECT_THROW(Decode(c.bytes, piece), HttpError) << c.name << ", pieces of " << piece;
}

// HTTP/1.1's obsolete line folding: each fold becomes a blank of the value.
TEST(HttpDecoder, FoldedHeaderLinesAreJoinedByABlank) {
    struct Case {
        const char* name;
        std::string headers;
        const char* location;
        const char* contentType;
    } cases[] = {
        {"a folded Location", "Location: /i\r\n x\r\n", "/i x", ""},
        {"a fold by a tab", "Location: /i\r\n\tx\r\n", "/i x", ""},
        {"two folds", "Location: /a\r\n b \r\n \t c\r\n", "/a b c", ""},
        {"a fold after an empty value", "Location:\r\n /i\r\n", "/i", ""},
        {"a folded header before another", "Location: /i\r\n x\r\nContent-Type: a/b\r\n", "/i x",
         "a/b"},
        {"a folded Content-Length", "Content-Length:\r\n 2\r\n", "", ""},
        {"line feeds only", "Content-Type: a\n /b\n", "", "a /b"},
    };
    for (const Case& c : cases)
        for (size_t piece : {0, 1}) {
            HttpResponse r;
            ASSERT_NO_THROW(r = Decode("HTTP/1.1 302 Found\r\n" + c.headers + "\r\nab", piece))
                << c.name;
            EXPECT_EQ(r.location, c.location) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.contentType, c.contentType) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.body, "ab") << c.name << ", pieces of " << piece;
        }
    // A fold with no line before it to continue.
    EXPECT_THROW(Decode("HTTP/1.1 200 OK\r\n x\r\nContent-Length: 0\r\n\r\n"), HttpError);
    // The folded Location leads where its joined value does.
    EXPECT_EQ(TargetUrl(RedirectTarget(ParseHttpUrl("http://a.example/f.ico"),
                                       Decode("HTTP/1.1 302 Found\r\nLocation: /i\r\n x\r\n"
                                              "Content-Length: 0\r\n\r\n")
                                           .location)),
              "http://a.example/i%20x");
}

// ---- Moves

TEST(HttpRedirect, LocationsLeadToTheirAddressOrAreRefused) {
    struct Case {
        const char* from;
        const char* location;
        const char* next; // nullptr: refused with an HttpError
    } cases[] = {
        {"http://a.example/dir/f.ico?x=1", "https://b.example/g.ico", "https://b.example/g.ico"},
        {"http://a.example/f.ico", "HTTPS://B.example:8443/g", "https://B.example:8443/g"},
        {"https://a.example/f.ico", "http://a.example/f.ico", "http://a.example/f.ico"},
        {"https://a.example:444/dir/f.ico", "//c.example/h.ico", "https://c.example/h.ico"},
        {"http://a.example:81/dir/f.ico", "/root.ico", "http://a.example:81/root.ico"},
        {"https://a.example/dir/sub/f.ico", "g.ico", "https://a.example/dir/sub/g.ico"},
        {"http://a.example/dir/sub/f.ico", "../x/./g.ico?v=2", "http://a.example/dir/x/g.ico?v=2"},
        {"http://a.example/dir/f.ico", "../../../g.ico", "http://a.example/g.ico"},
        {"http://a.example/dir/f.ico", "/a/b/..", "http://a.example/a/"},
        {"http://a.example/dir/f.ico?old", "?new", "http://a.example/dir/f.ico?new"},
        {"http://a.example/f.ico", "  /spaced.ico\t", "http://a.example/spaced.ico"},
        {"http://a.example/f.ico", "/a b\r\nX: 1", "http://a.example/a%20b%0D%0AX:%201"},
        {"http://[::1]:8080/f.ico", "/g.ico", "http://[::1]:8080/g.ico"},
        {"http://a.example/f.ico", "", nullptr},
        {"http://a.example/f.ico", "   ", nullptr},
        {"http://a.example/f.ico", "file:///C:/x.ico", nullptr},
        {"http://a.example/f.ico", "FTP://a.example/f.ico", nullptr},
        {"http://a.example/f.ico", "javascript:alert(1)", nullptr},
        {"http://a.example/f.ico", "data:image/x-icon;base64,AAABAA==", nullptr},
        {"http://a.example/f.ico", "http://", nullptr},
        {"http://a.example/f.ico", "https://bad host/", nullptr},
        {"http://a.example/f.ico", "http://a.example:99999/", nullptr},
        {"http://a.example/f.ico", "//", nullptr},
    };
    for (const Case& c : cases) {
        HttpTarget from = ParseHttpUrl(c.from);
        if (!c.next) {
            EXPECT_THROW(RedirectTarget(from, c.location), HttpError) << c.location;
            continue;
        }
        HttpTarget next;
        ASSERT_NO_THROW(next = RedirectTarget(from, c.location)) << c.location;
        EXPECT_EQ(TargetUrl(next), c.next) << c.from << " + " << c.location;
    }
    for (int status : {301, 302, 303, 307, 308})
        EXPECT_TRUE(IsRedirect(status)) << status;
    for (int status : {200, 300, 304, 305, 306, 404})
        EXPECT_FALSE(IsRedirect(status)) << status;
    // The first Location counts, as the first Content-Type does.
    EXPECT_EQ(Decode("HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\nContent-Length: "
                     "0\r\n\r\n")
                  .location,
              "/a");
}

TEST(HttpRedirect, FiveMovesAreFollowedButNotASixthNorALoop) {
    const HttpTarget first = ParseHttpUrl("http://h.example/0");
    RedirectTrail trail(first);
    HttpTarget at = first;
    for (int i = 1; i <= kMaxRedirects; ++i)
        ASSERT_NO_THROW(at = trail.Follow(at, "/" + std::to_string(i))) << "move " << i;
    EXPECT_EQ(trail.Moves(), 5);
    EXPECT_THROW(trail.Follow(at, "/6"), HttpError);

    struct Case {
        const char* name;
        std::vector<std::string> locations; // the last one closes the loop
    } loops[] = {
        {"to itself", {"/0"}},
        {"a fragment of the same address", {"#top"}},
        {"back to the first", {"/a", "/b", "http://h.example/0"}},
        {"back to the second", {"/a", "/b", "/a"}},
        {"the host in other letters", {"/a", "http://H.EXAMPLE/0"}},
        {"the default port written out", {"http://h.example:80/0"}},
    };
    for (const Case& c : loops) {
        RedirectTrail loop(first);
        HttpTarget from = first;
        for (size_t i = 0; i + 1 < c.locations.size(); ++i)
            ASSERT_NO_THROW(from = loop.Follow(from, c.locations[i])) << c.name;
        EXPECT_THROW(loop.Follow(from, c.locations.back()), HttpError) << c.name;
    }
    // The same path over https, or with another query, is another address.
    RedirectTrail other(first);
    EXPECT_NO_THROW(other.Follow(first, "https://h.example/0"));
    EXPECT_NO_THROW(other.Follow(first, "/0?v=2"));
}

// The download's moves and https on loopback: plain servers A and B, and TLS in front of A with
// each test certificate.
TEST(HttpMoves, MovesAndHttpsGiveTheFinalAnswerWithinTheBound) {
    ASSERT_TRUE(TlsFront::AuthorityTrusted())
        << "the test authority is not in the prefix's ROOT store (tools/run-tests.sh adds it)";
    using R = LoopbackHttpServer::Reply;
    LoopbackHttpServer a, b;
    using C = TlsFront::Certificate;
    TlsFront front({{C::Trusted, a.Port()},
                    {C::OtherName, a.Port()},
                    {C::Expired, a.Port()},
                    {C::Untrusted, a.Port()}});
    const std::string icon = std::string("\0\0\1\0\1\0", 6) + "icon of A";
    auto move = [](int status, const std::string& to) {
        return R(status, "text/html", "moved").Header("Location: " + to);
    };
    a.Answer("/icon.ico", R(200, "image/x-icon", icon));
    b.Answer("/icon.ico", R(200, "image/x-icon", "icon of B"));
    a.Answer("/to-https", move(301, front.Url(0, "/icon.ico")));
    a.Answer("/to-b", move(302, b.Url("/icon.ico")));
    a.Answer("/dir/relative", move(307, "../icon.ico"));
    a.Answer("/to-untrusted", move(308, front.Url(3, "/icon.ico")));
    a.Answer("/to-file", move(302, "file:///C:/icon.ico"));
    a.Answer("/to-ftp", move(301, "ftp://127.0.0.1/icon.ico"));
    a.Answer("/no-location", R(302, "text/html", "moved"));
    a.Answer("/loop/a", move(302, "/loop/b"));
    a.Answer("/loop/b", move(303, a.Url("/loop/a")));
    const int statuses[] = {301, 302, 303, 307, 308, 301};
    for (int i = 1; i <= 6; ++i) {
        a.Answer("/five/" + std::to_string(i),
                 move(statuses[i - 1], i < 5 ? "/five/" + std::to_string(i + 1) : "/icon.ico"));
        // Every other move goes through TLS.
        std::string next = "/six/" + std::to_string(i + 1);
        a.Answer("/six/" + std::to_string(i),
                 move(statuses[i - 1], i % 2 ? front.Url(0, next) : a.Url(next)));
    }
    a.Answer("/six/7", R(200, "image/x-icon", icon));

    struct Case {
        const char* name;
        std::string url;
        const char* body;         // of the final answer; nullptr: an HttpError
        const char* unasked = ""; // a path of A that must not be asked
    } cases[] = {
        {"a move to https", a.Url("/to-https"), "icon"},
        {"https", front.Url(0, "/icon.ico"), "icon"},
        {"https by name", front.Url(0, "/icon.ico", "localhost"), "icon"},
        {"https moved back to plain http", front.Url(0, "/to-b"), "icon of B"},
        {"a move between plain addresses", a.Url("/to-b"), "icon of B"},
        {"a relative Location", a.Url("/dir/relative"), "icon"},
        {"five moves", a.Url("/five/1"), "icon"},
        {"six moves", a.Url("/six/1"), nullptr, "/six/7"},
        {"a loop", a.Url("/loop/a"), nullptr},
        {"a move to file:", a.Url("/to-file"), nullptr},
        {"a move to ftp:", a.Url("/to-ftp"), nullptr},
        {"a move without a Location", a.Url("/no-location"), nullptr},
        {"an untrusted certificate", front.Url(3, "/untrusted.ico"), nullptr, "/untrusted.ico"},
        {"a move to an untrusted certificate", a.Url("/to-untrusted"), nullptr, "/icon.ico"},
        {"a certificate for another name", front.Url(1, "/other.ico"), nullptr, "/other.ico"},
        {"an expired certificate", front.Url(2, "/expired.ico"), nullptr, "/expired.ico"},
    };
    for (const Case& c : cases) {
        int before = std::string(c.unasked).empty() ? 0 : a.Requests(c.unasked);
        ULONGLONG start = ::GetTickCount64();
        try {
            HttpResponse r = HttpGet(c.url);
            ASSERT_NE(c.body, nullptr) << c.name << ": no error, status " << r.status;
            EXPECT_EQ(r.status, 200) << c.name;
            EXPECT_EQ(r.body, std::string(c.body) == "icon" ? icon : c.body) << c.name;
        } catch (const HttpError& e) {
            EXPECT_EQ(c.body, nullptr) << c.name << ": " << e.what();
            std::printf("%-36s %s\n", c.name, e.what());
        }
        EXPECT_LT(::GetTickCount64() - start, 3000u) << c.name;
        if (*c.unasked) {
            EXPECT_EQ(a.Requests(c.unasked), before) << c.name;
        }
    }
    EXPECT_EQ(a.Requests("/five/5"), 1);
    EXPECT_EQ(a.Requests("/six/6"), 1);
    EXPECT_EQ(a.Requests("/loop/a"), 1);
    // Requests over TLS go out whole.
    EXPECT_NE(a.LastRequest("/icon.ico").find("User-Agent: Mozilla/3.0"), std::string::npos);
}

// ---- Answers as sent, from a plain server

// A plain loopback server for the client.
class HttpClient : public ::testing::Test {
  protected:
    LoopbackHttpServer server;
};

TEST_F(HttpClient, HandsBackStatusContentTypeAndBodyAsSentWithItsUserAgent) {
    server.Answer("/a.ico?v=2", LoopbackHttpServer::Reply(200, "image/x-icon; charset=binary",
                                                          std::string("\0\1\2ico", 6)));
    HttpResponse r = HttpGet(server.Url("/a.ico?v=2"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "image/x-icon; charset=binary");
    EXPECT_EQ(r.body, std::string("\0\1\2ico", 6));
    EXPECT_NE(server.LastRequest("/a.ico?v=2")
                  .find("User-Agent: Mozilla/3.0 (compatible; Brimlore-Expert)\r\n"),
              std::string::npos)
        << server.LastRequest("/a.ico?v=2");

    server.Answer("/plain", LoopbackHttpServer::Reply(200, "", "text"));
    EXPECT_EQ(HttpGet(server.Url("/plain")).contentType, "");
}

TEST_F(HttpClient, ErrorStatusesAreResponsesAndMovesAreFollowed) {
    HttpResponse missing = HttpGet(server.Url("/nowhere"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not found");

    server.Answer(
        "/moved",
        LoopbackHttpServer::Reply(302, "text/html", "moved").Header("Location: /elsewhere"));
    server.Answer("/elsewhere",
                  LoopbackHttpServer::Reply(200, "image/x-icon", SolidIcon(0xDC0000)));
    HttpResponse moved = HttpGet(server.Url("/moved"));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.body, SolidIcon(0xDC0000));
    EXPECT_EQ(server.Requests("/elsewhere"), 1);
    // A 3xx that is no move is an answer like any other.
    server.Answer(
        "/choices",
        LoopbackHttpServer::Reply(300, "text/html", "choose").Header("Location: /elsewhere"));
    EXPECT_EQ(HttpGet(server.Url("/choices")).status, 300);
    EXPECT_EQ(server.Requests("/elsewhere"), 1);
}

TEST_F(HttpClient, EveryRequestGoesToTheServerNotToACache) {
    server.Answer("/f.ico", LoopbackHttpServer::Reply(200, "image/x-icon", "first"));
    EXPECT_EQ(HttpGet(server.Url("/f.ico")).body, "first");
    server.Answer("/f.ico", LoopbackHttpServer::Reply(200, "image/x-icon", "second"));
    EXPECT_EQ(HttpGet(server.Url("/f.ico")).body, "second");
    EXPECT_EQ(server.Requests("/f.ico"), 2);
    EXPECT_NE(server.LastRequest("/f.ico").find("no-cache"), std::string::npos)
        << server.LastRequest("/f.ico");
    EXPECT_EQ(server.LastRequest("/f.ico").find("Cookie"), std::string::npos);
}

// ---- The transport against hostile servers

TEST(HttpTransport, AResponseComesThroughTheConnectionWhole) {
    HostileHttpServer server(HostileHttpServer::Raw(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\n"
        "Transfer-Encoding: chunked\r\n\r\n3\r\nico\r\n0\r\n\r\n"));
    HttpResponse r = HttpGet(server.Url("/f.ico?v=1"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "image/x-icon");
    EXPECT_EQ(r.body, "ico");
    auto connections = server.Connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].request, GetRequestHead(ParseHttpUrl(server.Url("/f.ico?v=1"))));
    EXPECT_TRUE(server.WaitAllClosed(kCloseSeenMs));

    const ULONGLONG start = ::GetTickCount64();
    EXPECT_THROW(HttpGet("http://127.0.0.1:" + std::to_string(quote_test::ClosedPort()) + "/"),
                 HttpError)
        << "a port that refuses";
    EXPECT_LT(::GetTickCount64() - start, 5000u);
}

// A caller's own whole bound holds as the default one does: a server that stays silent after
// its accept, or trickles its body, is given up when that bound is up.
TEST(HttpTransport, ACallersOwnBoundEndsTheCall) {
    using H = HostileHttpServer;
    struct Case {
        const char* name;
        H::Answer answer;
        DWORD boundMs;
    } cases[] = {
        {"silent peer", H::Silent(), 2500},
        {"trickled body", H::TrickledBody(5000, 20), 1000},
    };
    for (const Case& c : cases) {
        H server(c.answer);
        HttpLimits limits;
        limits.totalTimeoutMs = c.boundMs;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_THROW(HttpGet(server.Url(), limits), HttpError) << c.name;
        const ULONGLONG took = ::GetTickCount64() - start;
        EXPECT_GE(took, c.boundMs - 100u) << c.name;
        EXPECT_LT(took, c.boundMs + 1500u) << c.name;
        EXPECT_TRUE(server.WaitAllClosed(kCloseSeenMs)) << c.name;
    }
}

TEST(HttpTransport, EveryHostileServerIsGivenUpWithinTheBoundAndItsConnectionClosed) {
    using H = HostileHttpServer;
    const std::string icon = std::string("\0\0\1\0\1\0", 6) + std::string(300, 'i');
    // How the client reaches the server: plain http, https to a server that is hostile in its
    // TLS, or https through the tests' TLS front to a server that is hostile in its HTTP.
    enum class Via { Http, HostileTls, TlsFront };
    struct Case {
        const char* name;
        H::Answer answer;
        std::optional<std::string> body; // the body of a success; nullopt: an HttpError
        DWORD minMs, maxMs;              // of the call
        Via via = Via::Http;
        std::unique_ptr<H> server = {};
        std::string url = {};
        ULONGLONG returned = 0;
        double took = 0;
        bool failed = false;
        std::string got = {};
        std::string error = {};
        std::atomic<ULONGLONG> called{0}; // when the call began
    };
    // A limit that is passed ends the call, not the bound: before the bound's end (where the
    // silent rows give up), and within kLimitMs of the server's first bytes, as no limit can be
    // passed before them (room for two cores that are both busy, where pushing a limit's worth of
    // bytes through every row at once takes seconds); only a server that is slow or silent is
    // waited for until the bound. A late answer's wait counts from the start of the client's
    // call, as the bound does.
    constexpr DWORD kLimitMs = kBoundMs - 2000;
    // clang-format off
    Case cases[] = {
        {"endless head",          H::EndlessHead(),          {}, 0, kLimitMs},
        {"endless header line",   H::EndlessHeaderLine(),    {}, 0, kLimitMs},
        {"2 GB Content-Length",   H::HugeLength(),           {}, 0, kLimitMs},
        {"endless chunked body",  H::EndlessChunked(),       {}, 0, kLimitMs},
        {"1xx flood",             H::InterimFlood(),         {}, 0, kLimitMs},
        {"reset mid-body",        H::ResetMidBody(),         {}, 0, kLimitMs},
        {"a valid icon after 9 s", H::Complete(icon, 9000),  icon, 9000, kBoundMs - 100},
        {"silent peer",           H::Silent(),               {}, kBoundMs - 100, kBoundMs + 700},
        {"trickled body",         H::TrickledBody(5000, 20), {}, kBoundMs - 100, kBoundMs + 700},
        {"tls: handshake stalls",  H::TlsSilent(),    {}, kBoundMs - 100, kBoundMs + 700, Via::HostileTls},
        {"tls: 65535-byte record", H::TlsHugeRecord(), {}, 0, kLimitMs, Via::HostileTls},
        {"tls: 96 KiB handshake",  H::TlsEndlessRecords(), {}, 0, kLimitMs, Via::HostileTls},
        {"https: endless head",    H::EndlessHead(),  {}, 0, kLimitMs, Via::TlsFront},
        {"https: 2 GB length",     H::HugeLength(),   {}, 0, kLimitMs, Via::TlsFront},
        // The front's answer passes through its relay: a second more of room for it.
        {"https: icon after 8 s",  H::Complete(icon, 8000), icon, 8000, kBoundMs - 100, Via::TlsFront},
        {"https: silent peer",     H::Silent(),       {}, kBoundMs - 100, kBoundMs + 700, Via::TlsFront},
    };
    // clang-format on
    std::vector<TlsFront::Listener> fronted;
    for (Case& c : cases) {
        c.answer.delayFrom = &c.called;
        c.server = std::make_unique<H>(c.answer);
        c.url = c.server->Url();
        if (c.via == Via::HostileTls) c.url.insert(4, "s");
        if (c.via == Via::TlsFront)
            fronted.push_back({TlsFront::Certificate::Trusted, c.server->Port()});
    }
    TlsFront front(fronted);
    size_t listener = 0;
    for (Case& c : cases)
        if (c.via == Via::TlsFront) c.url = front.Url(listener++);

    {
        // The callers' threads are there before the meter starts (Wine gives every thread
        // about 1 MiB), so that it measures the downloads alone.
        HANDLE go = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::vector<std::thread> threads;
        for (Case& c : cases)
            threads.emplace_back([&c, go] {
                ::WaitForSingleObject(go, INFINITE);
                const ULONGLONG start = ::GetTickCount64();
                c.called = start;
                try {
                    c.got = HttpGet(c.url).body;
                } catch (const HttpError& e) {
                    c.failed = true;
                    c.error = e.what();
                }
                c.returned = ::GetTickCount64();
                c.took = static_cast<double>(c.returned - start);
            });
        MemoryMeter memory;
        ::SetEvent(go);
        for (std::thread& t : threads)
            t.join();
        ::CloseHandle(go);
        for (Case& c : cases)
            EXPECT_TRUE(c.server->WaitAllClosed(kCloseSeenMs)) << c.name;
        EXPECT_LT(memory.PeakGrowthMb(), kGrowthMb);
        std::printf("memory growth of the process, every case at once: %.1f MiB\n",
                    memory.PeakGrowthMb());
    }
    for (Case& c : cases) {
        EXPECT_EQ(c.failed, !c.body) << c.name;
        if (c.body) {
            EXPECT_EQ(c.got, *c.body) << c.name;
        }
        auto connections = c.server->Connections();
        ASSERT_EQ(connections.size(), 1u) << c.name;
        EXPECT_GE(c.took, c.minMs) << c.name;
        if (c.maxMs == kLimitMs) {
            EXPECT_LT(c.took, kBoundMs - 100) << c.name << ": ended by the bound";
            ASSERT_NE(connections[0].answeredAt, 0u) << c.name;
            EXPECT_LE(static_cast<double>(c.returned - connections[0].answeredAt), c.maxMs)
                << c.name;
        } else {
            EXPECT_LE(c.took, c.maxMs) << c.name;
        }
        EXPECT_NE(connections[0].closedAt, 0u) << c.name << ": the connection stayed open";
        if (connections[0].closedAt) {
            EXPECT_LE(static_cast<double>(connections[0].closedAt),
                      static_cast<double>(c.returned + kCloseSeenMs))
                << c.name;
        }
        std::printf("%-24s %6.0f ms (first bytes at %5.0f), %8u bytes sent, close seen %+5.0f ms "
                    "after the return: %s\n",
                    c.name, c.took,
                    connections[0].answeredAt
                        ? static_cast<double>(connections[0].answeredAt) - (c.returned - c.took)
                        : -1.0,
                    static_cast<unsigned>(connections[0].sent),
                    static_cast<double>(connections[0].closedAt) - c.returned,
                    c.error.substr(0, 90).c_str());
    }
}

TEST(HttpTransport, ACancelEndsTheCallAtOnceAndClosesTheConnection) {
    using H = HostileHttpServer;
    UnansweredPort unanswered;
    ASSERT_TRUE(unanswered.ok());
    struct Case {
        const char* name;
        std::unique_ptr<H> server; // none: `url` has no server to see the close
        std::string url;
        DWORD cancelAfterMs;
        ULONGLONG returned = 0;
        double late = 0; // from the cancel to the return
        bool failed = false;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::unique_ptr<H> server, std::string url, DWORD after) {
        if (server) url = server->Url();
        cases.push_back({name, std::move(server), url, after});
    };
    add("while connecting", nullptr, unanswered.Url("/favicon.ico"), 300);
    add("waiting for the head", std::make_unique<H>(H::Silent()), "", 300);
    add("mid-head", std::make_unique<H>([] {
            H::Answer a = H::Complete("icon");
            a.trickleMs = 20;
            return a;
        }()),
        "", 300);
    add("mid-body", std::make_unique<H>(H::TrickledBody(5000, 20)), "", 300);
    add("late in the bound", std::make_unique<H>(H::Silent()), "", 5000);
    add("in the TLS handshake", std::make_unique<H>(H::TlsSilent()), "", 300);
    cases.back().url.insert(4, "s");

    std::vector<std::thread> threads;
    for (Case& c : cases)
        threads.emplace_back([&c] {
            HANDLE cancel = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
            HANDLE timer = ::CreateWaitableTimerA(nullptr, TRUE, nullptr);
            // From the cancel as it was made, however late a busy machine let it come.
            std::atomic<ULONGLONG> cancelledAt{0};
            std::thread canceller([&] {
                // Where a server sees the call, its time counts from the connection's arrival:
                // on a busy machine the call may not have connected a fixed time after it began.
                if (c.server) WaitUntil([&] { return !c.server->Connections().empty(); }, kBoundMs);
                LARGE_INTEGER due;
                due.QuadPart = -static_cast<LONGLONG>(c.cancelAfterMs) * 10000;
                ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
                ::WaitForSingleObject(timer, INFINITE);
                cancelledAt = ::GetTickCount64();
                ::SetEvent(cancel);
            });
            try {
                HttpGet(c.url, {}, cancel);
            } catch (const HttpError&) {
                c.failed = true;
            }
            c.returned = ::GetTickCount64();
            canceller.join();
            c.late = static_cast<double>(c.returned) - static_cast<double>(cancelledAt);
            ::CloseHandle(timer);
            ::CloseHandle(cancel);
        });
    for (std::thread& t : threads)
        t.join();
    for (Case& c : cases) {
        EXPECT_TRUE(c.failed) << c.name;
        EXPECT_GE(c.late, -50) << c.name << ": ended before its cancel";
        EXPECT_LT(c.late, 500) << c.name;
        std::printf("cancelled %-22s returned %+4.0f ms after the cancel", c.name, c.late);
        if (c.server) {
            EXPECT_TRUE(c.server->WaitAllClosed(kCloseSeenMs)) << c.name;
            auto connections = c.server->Connections();
            ASSERT_EQ(connections.size(), 1u) << c.name;
            EXPECT_LE(static_cast<double>(connections[0].closedAt),
                      static_cast<double>(c.returned + kCloseSeenMs))
                << c.name;
            std::printf(", close seen %+4.0f ms after the return",
                        static_cast<double>(connections[0].closedAt) - c.returned);
        }
        std::printf("\n");
    }

    // Cancelled before the call: no connection is even made.
    HostileHttpServer server(HostileHttpServer::Complete("icon"));
    HANDLE cancel = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ULONGLONG start = ::GetTickCount64();
    EXPECT_THROW(HttpGet(server.Url(), {}, cancel), HttpError);
    EXPECT_LT(::GetTickCount64() - start, 200u);
    ::CloseHandle(cancel);
    EXPECT_TRUE(server.Connections().empty());
}
