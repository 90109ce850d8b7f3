/*
 * Turns an address into the host, port, Host header and request target of one GET, writes that
 * request's head, resolves redirects, and decodes the response as its bytes arrive. Addresses
 * given by the caller and those from a Location both end in ParseHttpUrl, so the same checks apply
 * to both. RedirectTrail keeps the addresses asked so far and refuses repeats. The decoder is a
 * state machine fed pieces of any size: Feed moves it through status line, headers and body until
 * it is done, and End must be called when the connection closes, since a body without a length
 * ends there. Failures are thrown as HttpError.
 */
#include "HttpMessage.h"
#include "base/Helpers.h"
#include "base/Url.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace brimlore {

namespace {

// Counted over the whole address, scheme included; a redirect's address is measured after it is
// made absolute.
constexpr size_t kMaxUrlLength = 2083;
constexpr size_t kMaxHostLength = 253;
constexpr size_t kMaxChunkLine = 1024; // a chunk size with its extensions

// Spaces and tabs go from both ends; text of nothing else gives "".
std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares directly because std::isdigit is undefined for the negative values a char of 0x80 or
// above can have.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digit's value, 0 to 15, or -1 for any other character; callers must test for -1 before using
// it.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A decimal number of digits only, up to `max`; false for anything else or more.
bool ParseDecimal(const std::string& text, unsigned long long max, unsigned long long& value) {
    // Nineteen digits at most reach 9999999999999999999, which still fits 64 bits, so the loop
    // below cannot overflow and `max` can be checked at the end. Longer text is refused even when
    // it is just leading zeros.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= max;
}

// An address's authority (its user information dropped) and the rest after it; the scheme is
// checked first and tells whether the address speaks TLS.
struct SplitUrl {
    bool tls = false;
    std::string authority, rest;
};

SplitUrl SplitHttpUrl(const std::string& url) {
    if (url.size() > kMaxUrlLength) throw HttpError("Address too long: " + url.substr(0, 64));
    SplitUrl split;
    split.tls = AsciiStartsWithNoCase(url, "https://");
    if (!split.tls && !AsciiStartsWithNoCase(url, "http://"))
        throw HttpError("Not an HTTP address: " + url);
    std::string rest = url.substr(split.tls ? 8 : 7);
    // The authority is cut off before the search for '@', so one in the path or query is left
    // alone. Within the authority the last '@' counts: "a@b@host" leaves "host".
    size_t authorityEnd = rest.find_first_of("/?#");
    split.authority = rest.substr(0, authorityEnd);
    split.rest = authorityEnd == std::string::npos ? "" : rest.substr(authorityEnd);
    // User information is never sent.
    if (size_t at = split.authority.rfind('@'); at != std::string::npos)
        split.authority.erase(0, at + 1);
    return split;
}

// The host and port of an authority, with the Host header that names them.
void ParseAuthority(const std::string& authority, const std::string& url, HttpTarget& target) {
    std::string port;
    // `target.tls` must be set before this call: it picks the default port here and decides below
    // whether the port is named in the Host header.
    target.port = target.tls ? 443 : 80;
    // Brackets mark an IPv6 literal, whose own colons would otherwise be taken for the start of a
    // port. `host` is stored without the brackets, while `hostHeader` gets them back.
    const bool bracketed = !authority.empty() && authority[0] == '[';
    if (bracketed) {
        size_t close = authority.find(']');
        if (close == std::string::npos) throw HttpError("Not a URL: " + url);
        target.host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') throw HttpError("Not a URL: " + url);
        if (!after.empty()) port = after.substr(1);
        if (target.host.empty() ||
            target.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            throw HttpError("Not a host: " + url);
    } else {
        // Splits at the first colon, so "a:b:c" has the port text "b:c", which ParseDecimal then
        // refuses.
        size_t colon = authority.find(':');
        target.host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
        if (target.host.empty() || target.host.size() > kMaxHostLength ||
            target.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789-._") != std::string::npos)
            throw HttpError("Not a host: " + url);
    }
    // An empty port, as in "host:", keeps the default.
    if (!port.empty()) {
        unsigned long long number = 0;
        if (!ParseDecimal(port, 65535, number) || number == 0)
            throw HttpError("Not a port: " + url);
        target.port = static_cast<unsigned short>(number);
    }
    // Appended piece by piece: "[" + host would be read by GCC 12 as an overlapping copy.
    if (bracketed)
        ((target.hostHeader += '[') += target.host) += ']';
    else
        target.hostHeader = target.host;
    if (target.port != (target.tls ? 443 : 80))
        (target.hostHeader += ':') += std::to_string(target.port);
}

// The request target of the part after the authority: "/" when that is empty or starts with a
// query, the fragment dropped, bytes a request line cannot hold percent-encoded.
std::string RequestTarget(std::string path) {
    // The fragment goes first, so that "#top" alone becomes "/" and "?q#top" becomes "/?q".
    if (size_t hash = path.find('#'); hash != std::string::npos) path.erase(hash);
    std::string target;
    if (path.empty() || path[0] != '/') target = '/';
    target += PercentEncode(path, UrlPart::RequestTarget);
    return target;
}

// RFC 3986's dot segments ("." and "..") taken out of the path of `reference`, a path that
// starts with "/" and may end in a query or fragment.
std::string WithoutDotSegments(const std::string& reference) {
    // Query and fragment are set aside, because dots and slashes in them are not path segments.
    size_t end = reference.find_first_of("?#");
    std::string path = reference.substr(0, end);
    std::string suffix = end == std::string::npos ? "" : reference.substr(end);
    std::vector<std::string> kept;
    // `<=` lets a path ending in "/" yield one last empty segment, which keeps that slash: "/a/"
    // gives "a" and "", joined again as "/a/".
    for (size_t at = 1; at <= path.size();) {
        size_t slash = std::min(path.find('/', at), path.size());
        std::string segment = path.substr(at, slash - at);
        const bool last = slash == path.size();
        if (segment == "..") {
            // A ".." above the root is dropped: "/../x" becomes "/x".
            if (!kept.empty()) kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
        // A dot segment at the end names a folder, so an empty segment is added for its closing
        // slash: "/a/b/.." becomes "/a/", not "/a".
        if (last && (segment == "." || segment == "..")) kept.emplace_back();
        at = slash + 1;
    }
    std::string result;
    for (const std::string& segment : kept)
        (result += '/') += segment;
    return (result.empty() ? "/" : result) + suffix;
}

bool IsSchemeChar(char c) {
    c = AsciiLower(c);
    return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '-' || c == '.';
}

// The scheme of an absolute reference, in lower case; "" for a relative one.
std::string SchemeOf(const std::string& reference) {
    size_t colon = reference.find(':');
    // A colon after the first '/', '?' or '#' belongs to the path, query or fragment: "a/b:c" is
    // relative. Without any of the three, find_first_of gives npos and no colon lies beyond it.
    if (colon == 0 || colon == std::string::npos || colon > reference.find_first_of("/?#"))
        return "";
    std::string scheme = reference.substr(0, colon);
    const char first = AsciiLower(scheme[0]);
    if (first < 'a' || first > 'z' || !std::all_of(scheme.begin(), scheme.end(), IsSchemeChar))
        return "";
    return AsciiLowered(scheme);
}

// What identifies an address among those asked: the host in lower case.
std::string TrailKey(const HttpTarget& target) {
    // The path keeps its case, since servers may tell "/A" from "/a". The scheme is part of the
    // key, so a move from http to https on the same host is not a loop.
    return (target.tls ? "https://" : "http://") + AsciiLowered(target.hostHeader) + target.path;
}

} // namespace

// The order matters: ParseAuthority reads `target.tls`, and it appends to `hostHeader`, which must
// start empty.
HttpTarget ParseHttpUrl(const std::string& url) {
    SplitUrl split = SplitHttpUrl(url);
    HttpTarget target;
    target.tls = split.tls;
    ParseAuthority(split.authority, url, target);
    target.path = RequestTarget(split.rest);
    return target;
}

std::string TargetUrl(const HttpTarget& target) {
    return (target.tls ? "https://" : "http://") + target.hostHeader + target.path;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Resolves `location` against the address that answered. Each branch builds an absolute address
// and has ParseHttpUrl check it anew, length limit included.
HttpTarget RedirectTarget(const HttpTarget& from, const std::string& location) {
    const std::string reference = Trimmed(location);
    if (reference.empty()) throw HttpError("A move without a Location from " + TargetUrl(from));
    if (std::string scheme = SchemeOf(reference); !scheme.empty()) {
        if (scheme != "http" && scheme != "https")
            throw HttpError("A move to another scheme: " + reference.substr(0, 64));
        return ParseHttpUrl(reference);
    }
    const std::string scheme = from.tls ? "https:" : "http:";
    // "//host/path" names a new host but no scheme, so it takes that of `from`. This must be
    // tested before the single '/' below, which would keep the old host.
    if (reference.compare(0, 2, "//") == 0) return ParseHttpUrl(scheme + reference);
    // `hostHeader` carries the brackets and any unusual port, so parsing the origin again gives
    // the same host and port.
    const std::string origin = scheme + "//" + from.hostHeader;
    // The old query is not inherited by a new path or a new query.
    const std::string path = from.path.substr(0, from.path.find('?'));
    switch (reference[0]) {
    case '/':
        return ParseHttpUrl(origin + WithoutDotSegments(reference));
    case '?':
        return ParseHttpUrl(origin + path + reference);
    case '#':
        return ParseHttpUrl(origin + from.path);
    default: // a path relative to the folder of the address asked
        // From "/a/b.html?x=1", the Location "../i.png" makes "/a/../i.png", then "/i.png". rfind
        // always finds a slash, because RequestTarget starts each path with one.
        return ParseHttpUrl(origin +
                            WithoutDotSegments(path.substr(0, path.rfind('/') + 1) + reference));
    }
}

// The count is checked before the Location is read, so a move too many fails whatever it points
// to. An address is recorded once it has passed the checks; the caller must then ask for the one
// returned.
HttpTarget RedirectTrail::Follow(const HttpTarget& from, const std::string& location) {
    if (Moves() >= kMaxRedirects)
        throw HttpError("More than " + std::to_string(kMaxRedirects) + " moves from " +
                        asked_.front());
    HttpTarget next = RedirectTarget(from, location);
    std::string key = TrailKey(next);
    if (std::find(asked_.begin(), asked_.end(), key) != asked_.end())
        throw HttpError("A loop of moves back to " + TargetUrl(next));
    asked_.push_back(std::move(key));
    return next;
}

// Nothing is checked or encoded here, so `target` should come from ParseHttpUrl. "Connection:
// close" makes the server end the connection after its answer, which is how a body without a
// length is known to be complete.
std::string GetRequestHead(const HttpTarget& target) {
    return "GET " + target.path + " HTTP/1.1\r\nHost: " + target.hostHeader +
           "\r\nUser-Agent: " + kUserAgent +
           "\r\nAccept: */*\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
           "Connection: close\r\n\r\n";
}

// Moves bytes into `line_` up to a line feed; true once the line is whole, without its line end. A
// line cut between two reads stays in `line_` until the next call, so callers clear it only after
// true. On false all input is used up, which ends the loop in Feed.
bool HttpResponseDecoder::TakeLine(const char*& data, const char* end, size_t& counted,
                                   size_t limit, const char* what) {
    const char* feed = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = feed ? feed : end;
    size_t taken = static_cast<size_t>(stop - data) + (feed ? 1 : 0);
    // Checked before the bytes are stored, so an endless line cannot grow `line_` past the limit.
    // Line ends count too.
    if (counted + taken > limit) throw HttpError(std::string(what) + " is larger than the limit");
    counted += taken;
    line_.append(data, stop);
    data += taken;
    if (!feed) return false;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    return true;
}

bool HttpResponseDecoder::Feed(const char* data, size_t size) {
    const char* end = data + size;
    // Bytes after the response's end are ignored, and a further call just returns true.
    while (data < end && state_ != State::Done) {
        switch (state_) {
        case State::StatusLine:
        case State::HeaderLine:
        case State::Trailer:
            // Trailers share `headBytes_` with the head, and the count is not reset for an interim
            // answer, so one limit covers them together.
            if (!TakeLine(data, end, headBytes_, maxHead_, "Response head")) break;
            if (state_ == State::StatusLine)
                StatusLine();
            else if (state_ == State::HeaderLine)
                HeaderLine();
            else if (line_.empty())
                state_ = State::Done; // the end of the trailers
            // Trailer fields are dropped unread; just the empty line that ends them matters.
            line_.clear();
            break;
        case State::ChunkSize:
            if (!TakeLine(data, end, chunkLine_, kMaxChunkLine, "Chunk size line")) break;
            ChunkSizeLine();
            line_.clear();
            chunkLine_ = 0;
            break;
        case State::ChunkEnd:
            // The line end after a chunk's data; nothing else may stand there.
            if (!TakeLine(data, end, chunkLine_, 2, "Chunk end")) break;
            if (!line_.empty()) throw HttpError("Broken chunked body");
            line_.clear();
            chunkLine_ = 0;
            state_ = State::ChunkSize;
            break;
        case State::Body:
        case State::ChunkData: {
            // Both states are entered with `remaining_` above 0, so each pass takes at least one
            // byte. What lies beyond `n` is left for the next state.
            size_t n = std::min(remaining_, static_cast<size_t>(end - data));
            AddBody(data, n);
            data += n;
            remaining_ -= n;
            if (remaining_ == 0) state_ = state_ == State::Body ? State::Done : State::ChunkEnd;
            break;
        }
        case State::UntilClose:
            AddBody(data, static_cast<size_t>(end - data));
            data = end;
            break;
        case State::Done:
            break;
        }
    }
    return state_ == State::Done;
}

// To be called when the peer has closed. That completes a body of unknown length, but cuts short
// one that has a length or chunks still to come.
void HttpResponseDecoder::End() {
    if (state_ == State::UntilClose) state_ = State::Done;
    if (state_ != State::Done) throw HttpError("The connection ended before the response did");
}

void HttpResponseDecoder::StatusLine() {
    // "HTTP/1.1 200 OK": the version, a space, three digits, then a space or the line's end.
    size_t space = line_.find(' ');
    if (line_.compare(0, 5, "HTTP/") != 0 || space == std::string::npos ||
        line_.size() < space + 4 || !IsDigit(line_[space + 1]) || !IsDigit(line_[space + 2]) ||
        !IsDigit(line_[space + 3]) || (line_.size() > space + 4 && line_[space + 4] != ' '))
        throw HttpError("Not an HTTP response");
    // Cannot throw, as the three characters are known to be digits.
    response_.status = std::stoi(line_.substr(space + 1, 3));
    response_.contentType.clear();
    response_.location.clear();
    field_.clear();
    // Forgets the fields of an interim head, so that its length or encoding is not applied to the
    // real answer.
    chunked_ = hasLength_ = contentType_ = location_ = false;
    state_ = State::HeaderLine;
}

// A field is held in `field_` until the following line shows whether it goes on, as a line
// starting with a space or tab does. "A: b" followed by " c" is handled as "A: b c". The empty
// line ending the head therefore delivers the last field first and then calls HeadEnded.
void HttpResponseDecoder::HeaderLine() {
    const bool folded = !line_.empty() && (line_[0] == ' ' || line_[0] == '\t');
    if (folded) {
        if (field_.empty()) throw HttpError("Broken response header");
        (field_ += ' ') += Trimmed(line_);
        return;
    }
    // The line before is whole once this one does not continue it.
    if (!field_.empty()) HeaderField(std::exchange(field_, {}));
    if (line_.empty()) return HeadEnded();
    field_ = line_;
}

void HttpResponseDecoder::HeaderField(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) throw HttpError("Broken response header");
    std::string name = line.substr(0, colon), value = Trimmed(line.substr(colon + 1));
    // The first of several wins; the flag, not an empty value, tells that one was seen.
    if (AsciiEqualNoCase(name, "content-type") && !contentType_) {
        response_.contentType = value;
        contentType_ = true;
    } else if (AsciiEqualNoCase(name, "location") && !location_) {
        response_.location = value;
        location_ = true;
    } else if (AsciiEqualNoCase(name, "content-length")) {
        unsigned long long length = 0;
        if (!ParseDecimal(value, ~0ull / 10, length))
            throw HttpError("Broken Content-Length: " + value.substr(0, 32));
        // Refuses an oversized body before any of it is read, and keeps the cast to size_t below
        // from losing digits.
        if (length > maxBody_) throw HttpError("Response is larger than the limit");
        // `remaining_` holds the announced length until the body starts, so a repeated header is
        // accepted if it says the same.
        if (hasLength_ && length != remaining_) throw HttpError("Contradicting Content-Length");
        remaining_ = static_cast<size_t>(length);
        hasLength_ = true;
    } else if (AsciiEqualNoCase(name, "transfer-encoding")) {
        // The last coding listed decides: "gzip, chunked" is chunked. Without a comma, npos + 1
        // wraps to 0 and the whole value is taken.
        std::string last = value.substr(value.find_last_of(',') + 1);
        chunked_ = AsciiEqualNoCase(Trimmed(last), "chunked");
    }
}

// Chooses how the body's end is found. The order is the rule: 204 and 304 have no body whatever
// their headers say, and chunked coding overrides a Content-Length.
void HttpResponseDecoder::HeadEnded() {
    int status = response_.status;
    if (status >= 100 && status < 200) {
        state_ = State::StatusLine; // an interim answer; the real one follows
    } else if (status == 204 || status == 304) {
        state_ = State::Done;
    } else if (chunked_) {
        state_ = State::ChunkSize;
    } else if (hasLength_) {
        state_ = remaining_ == 0 ? State::Done : State::Body;
    } else {
        state_ = State::UntilClose;
    }
}

void HttpResponseDecoder::ChunkSizeLine() {
    // Extensions after ';' are ignored: "1a;x=y" is read as "1a", which is 1 * 16 + 10 = 26 bytes.
    std::string size = Trimmed(line_.substr(0, line_.find(';')));
    if (size.empty()) throw HttpError("Broken chunked body");
    size_t value = 0;
    for (char c : size) {
        int digit = HexValue(c);
        if (digit < 0) throw HttpError("Broken chunked body");
        // Tested before each multiplication, so the value cannot wrap round to a small number that
        // would pass the limit.
        if (value > maxBody_ || value > (~size_t(0) - 15) / 16)
            throw HttpError("Response is larger than the limit");
        value = value * 16 + static_cast<size_t>(digit);
    }
    // The subtraction cannot go below zero, because AddBody never lets the body grow past
    // `maxBody_`.
    if (value > maxBody_ - response_.body.size())
        throw HttpError("Response is larger than the limit");
    remaining_ = value;
    // A chunk of size 0 ends the body; trailers, or just an empty line, still follow.
    state_ = value == 0 ? State::Trailer : State::ChunkData;
}

void HttpResponseDecoder::AddBody(const char* data, size_t size) {
    // This is the check that bounds a body of unknown length, which no header has measured
    // beforehand.
    if (size > maxBody_ - response_.body.size())
        throw HttpError("Response is larger than the limit");
    response_.body.append(data, size);
}

} // namespace brimlore
