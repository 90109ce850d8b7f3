// The pure parts of the HTTP client: the address taken apart, and the response decoded as its
// bytes come in, with the client's size limits checked at every step.
#pragma once

#include "HttpClient.h"

#include <cstddef>
#include <string>
#include <vector>

namespace brimlore {

struct HttpTarget {
    bool tls = false; // an "https://" address: the exchange speaks TLS
    std::string host; // a name or a numeric address, without brackets
    unsigned short port = 80;
    std::string hostHeader; // as the Host header names it: brackets for IPv6, ":port" unless
                            // the scheme's own (80 for http, 443 for https)
    std::string path;       // the request target: path and query, never empty, no fragment
};

// Takes an "http://" or "https://" address apart (the scheme in any case; https's port 443
// unless one is given); throws an HttpError for anything else. Bytes in the path that may not
// appear in a request line (controls, spaces, non-ASCII) are percent-encoded.
HttpTarget ParseHttpUrl(const std::string& url);

// The address of `target`, as ParseHttpUrl reads it back.
std::string TargetUrl(const HttpTarget& target);

// Whether `status` moves a GET to another address (301, 302, 303, 307, 308).
bool IsRedirect(int status);

// The address that a move's `location` (a Location header) leads to from `from`, the address
// asked: absolute, or relative to `from` (its authority, path or query replaced, dot segments
// resolved). Throws an HttpError when it is empty, leads to a scheme other than http and https
// (file:, ftp:, ...) or does not parse.
HttpTarget RedirectTarget(const HttpTarget& from, const std::string& location);

// The moves of one download: at most kMaxRedirects, never back to an address already asked.
inline constexpr int kMaxRedirects = 5;
class RedirectTrail {
  public:
    explicit RedirectTrail(const HttpTarget& first) { asked_.push_back(TargetUrl(first)); }
    // The next address after a move from `from` to `location`; throws an HttpError for a move
    // beyond the fifth, a loop, or a location RedirectTarget refuses.
    HttpTarget Follow(const HttpTarget& from, const std::string& location);
    int Moves() const { return static_cast<int>(asked_.size()) - 1; }

  private:
    std::vector<std::string> asked_; // every address asked, as TargetUrl gives it
};

// The request head of a GET for `target`.
std::string GetRequestHead(const HttpTarget& target);

// Reads one response from the bytes of a connection. Interim (1xx) responses are skipped. The
// body is delimited by Content-Length, by chunked transfer coding or by the end of the
// connection. A header line folded onto the next (HTTP/1.1's obsolete line folding) is read as one
// line, each fold replaced by a blank. Every head (interim ones and chunk trailers included) counts
// against `maxHeadBytes`; a body, or a declared length, over `maxBodyBytes` is an HttpError at
// once.
class HttpResponseDecoder {
  public:
    HttpResponseDecoder(size_t maxHeadBytes, size_t maxBodyBytes)
        : maxHead_(maxHeadBytes), maxBody_(maxBodyBytes) {}

    // Takes the next bytes; answers true once the response is complete (what follows is not
    // read). Throws an HttpError when the bytes are no HTTP response or break a limit.
    bool Feed(const char* data, size_t size);
    // The connection has ended: completes a body delimited by it, throws an HttpError when the
    // response was cut short.
    void End();
    bool Complete() const { return state_ == State::Done; }
    HttpResponse& Response() { return response_; }

  private:
    enum class State {
        StatusLine,
        HeaderLine,
        Body,
        UntilClose,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        Done
    };

    // Takes bytes into `line_` up to a line feed; true once a line is whole (then `line_`
    // holds it without its end). `limit` bounds the line together with what `counted` holds.
    bool TakeLine(const char*& data, const char* end, size_t& counted, size_t limit,
                  const char* what);
    void StatusLine();
    void HeaderLine();
    void HeaderField(const std::string& line);
    void HeadEnded();
    void ChunkSizeLine();
    void AddBody(const char* data, size_t size);

    const size_t maxHead_, maxBody_;
    State state_ = State::StatusLine;
    HttpResponse response_;
    std::string line_;
    std::string field_;    // the header line under way, which a folded line may continue
    size_t headBytes_ = 0; // of every head so far, interim ones and trailers included
    size_t chunkLine_ = 0; // of the chunk-size line under way
    size_t remaining_ = 0; // of a body with a length, or of the chunk under way
    bool chunked_ = false, hasLength_ = false, contentType_ = false, location_ = false;
};

} // namespace brimlore
