// The connectivity probe: whether the quote service that the snippet names can be reached,
// decided by opening a TCP connection to port 80 of the snippet's first host.
#pragma once

#include <optional>
#include <string>
#include <windows.h>

namespace brimlore {

inline constexpr unsigned short kQuoteProbePort = 80;
inline constexpr DWORD kQuoteProbeTimeoutMs = 1500;

// The host of the snippet's first "http://" address (exactly that, in lower case): the text
// after it up to the first double quote, ">" or apostrophe, then up to the first "/" or "\".
// A port suffix stays part of it. nullopt when the snippet has no such address.
std::optional<std::string> QuoteHostOf(const std::string& snippet);

// Whether a TCP connection to `host` on `port` opens within `timeoutMs`. Every failure
// (no Winsock, a name that does not resolve, refused, no answer in time) answers false.
bool CanConnect(const std::string& host, unsigned short port, DWORD timeoutMs);

// CanConnect to port 80 of the snippet's first host, bounded by 1500 ms; false without any
// network activity when the snippet names no host.
bool ProbeQuoteHost(const std::string& snippet);

} // namespace brimlore
