/*
 * Escaping goes byte by byte, so under QueryValue a double-byte character can keep its lead byte
 * while its trail byte is escaped.
 */
#include "Url.h"

namespace brimlore {

namespace {

bool IsAsciiAlphanumeric(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9');
}

} // namespace

bool PercentEncodes(unsigned char byte, UrlPart part) {
    // "%" (0x25) lies in the kept range, so "%20" does not become "%2520".
    if (part == UrlPart::RequestTarget) return byte <= 0x20 || byte >= 0x7F;
    if (byte >= 0x80 || IsAsciiAlphanumeric(byte)) return false;
    for (char kept : std::string_view("-._~!'()*"))
        if (byte == static_cast<unsigned char>(kept)) return false;
    return true;
}

std::string PercentEncode(std::string_view text, UrlPart part) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Unsigned, so that the shift below stays within kHex: 0xE9 gives 14 and 9, "%E9".
        auto byte = static_cast<unsigned char>(c);
        if (PercentEncodes(byte, part)) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

size_t CharacterLength(std::string_view text, UINT codePage) {
    // A lead byte cut off at the end counts as 1, never past the text.
    return text.size() >= 2 && ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[0])) ? 2 : 1;
}

} // namespace brimlore
