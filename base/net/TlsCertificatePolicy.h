// Whether a TLS server's certificate may be trusted for the host asked: the chain the server
// sent, built by the current user's chain engine (which holds the machine's trusted roots and
// the user's own), and the host's name or numeric address.
#pragma once

#include "TlsFunctions.h"

#include <cstddef>
#include <string>

namespace brimlore {

// The bytes of `host` when it is a numeric address: 4 for IPv4 as a dotted quad (four decimal
// numbers up to 255, without leading zeros), 16 for IPv6 in RFC 4291's text forms (the
// embedded IPv4 tail included), bare or in brackets. 0 for anything else, which is a name.
size_t ParseNumericHost(const std::string& host, unsigned char (&address)[16]);
bool IsNumericHost(const std::string& host);

// Checks `certificate`, the server's own, with the certificates the server sent in its store.
// Nothing is fetched from the network (no missing issuer, no revocation list), which no bound
// of the exchange would cover. Throws a TlsError that says why it is refused: not trusted,
// expired or not yet valid, for another name.
void CheckServerCertificate(const TlsFunctions& tls, PCCERT_CONTEXT certificate,
                            const std::string& host);

} // namespace brimlore
