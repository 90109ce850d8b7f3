// The pure parts of the HTTP client: the address taken apart, and the response decoded as its
// bytes come in, with the client's size limits checked at every step.
#pragma once

#include "HttpClient.h"

#include <cstddef>
#include <string>

namespace brimlore {

struct HttpTarget {
    std::string host; // a name or a numeric address, without brackets
    unsigned short port = 80;
    std::string hostHeader; // as the Host header names it: brackets for IPv6, ":port" unless 80
    std::string path;       // the request target: path and query, never empty, no fragment
};

// Takes an "http://" address apart (the scheme in any case); throws an HttpError for anything
// else, an "https://" address included. Bytes in the path that may not appear in a request
// line (controls, spaces, non-ASCII) are percent-encoded.
HttpTarget ParseHttpUrl(const std::string& url);

// The request head of a GET for `target`.
std::string GetRequestHead(const HttpTarget& target);

// Reads one response from the bytes of a connection. Interim (1xx) responses are skipped. The
// body is delimited by Content-Length, by chunked transfer coding or by the end of the
// connection. Every head (interim ones and chunk trailers included) counts against
// `maxHeadBytes`; a body, or a declared length, over `maxBodyBytes` is an HttpError at once.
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
    void HeadEnded();
    void ChunkSizeLine();
    void AddBody(const char* data, size_t size);

    const size_t maxHead_, maxBody_;
    State state_ = State::StatusLine;
    HttpResponse response_;
    std::string line_;
    size_t headBytes_ = 0; // of every head so far, interim ones and trailers included
    size_t chunkLine_ = 0; // of the chunk-size line under way
    size_t remaining_ = 0; // of a body with a length, or of the chunk under way
    bool chunked_ = false, hasLength_ = false, contentType_ = false;
};

} // namespace brimlore
