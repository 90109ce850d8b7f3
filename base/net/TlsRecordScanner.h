// The record layer of what a TLS peer sends, watched before the system's TLS takes it, so that
// a hostile peer is refused at the first header that breaks a bound rather than buffered.
#pragma once

#include "TlsFunctions.h"

#include <cstddef>

namespace brimlore {

// The longest TLS record a peer may send: a 5-byte header and at most 2^14 + 2048 bytes (the
// most that TLS 1.2 lets a compressed and encrypted record grow; TLS 1.3 allows less).
inline constexpr size_t kTlsRecordHeader = 5;
inline constexpr size_t kTlsMaxRecordBody = (1 << 14) + 2048;

// Every record header is read as it comes and must name a record type of TLS (20 to 24),
// version 3.x and a length within the bound. Throws a TlsError at the first header that does
// not.
class TlsRecordScanner {
  public:
    void Scan(const char* data, size_t size);

  private:
    unsigned char header_[kTlsRecordHeader] = {};
    size_t headerHave_ = 0; // bytes of the header under way
    size_t bodyLeft_ = 0;   // bytes of the record under way still to come
};

} // namespace brimlore
