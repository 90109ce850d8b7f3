/*
 * Follows the record stream with two counters, header bytes gathered and body bytes left, which
 * persist between calls, so the peer's data may be cut anywhere, even inside a header.
 */
#include "TlsRecordScanner.h"

#include <algorithm>
#include <string>

namespace brimlore {

void TlsRecordScanner::Scan(const char* data, size_t size) {
    while (size > 0) {
        if (bodyLeft_ > 0) {
            size_t n = std::min(bodyLeft_, size);
            bodyLeft_ -= n;
            data += n;
            size -= n;
            continue;
        }
        header_[headerHave_++] = static_cast<unsigned char>(*data++);
        --size;
        if (headerHave_ < kTlsRecordHeader) continue;
        headerHave_ = 0;
        const unsigned type = header_[0], major = header_[1];
        // Big-endian: bytes 0x01 0x02 give 256 + 2 = 258.
        const size_t length = static_cast<size_t>(header_[3]) << 8 | header_[4];
        if (type < 20 || type > 24 || major != 3) throw TlsError("Not a TLS record");
        if (length > kTlsMaxRecordBody)
            throw TlsError("A TLS record of " + std::to_string(length) +
                           " bytes, more than the protocol allows");
        // With length 0 the next byte starts a new header.
        bodyLeft_ = length;
    }
}

} // namespace brimlore
