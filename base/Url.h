// Percent-encoding of the text that goes into an address, written once for every part of the
// add-in that builds or sends one.
#pragma once

#include <windows.h>
#include <string>
#include <string_view>

namespace brimlore {

// Where the encoded text goes, which decides the bytes written as "%XX" (upper-case hex).
enum class UrlPart {
    // A value in a query (a search topic): every byte but letters, digits, "-._~" and "!'()*"
    // (the unreserved characters and the marks that no query parser reads) is encoded, the blank
    // as "%20"; bytes from 0x80 go as they are, for the shell to hand on in the code page.
    QueryValue,
    // The path and query of a request line, as written: only the bytes a request line cannot
    // hold are encoded (controls, the blank, DEL and bytes from 0x80); escapes already written
    // stay as they are.
    RequestTarget,
};

// Whether `byte` is written as "%XX" in `part`.
bool PercentEncodes(unsigned char byte, UrlPart part);

// `text` with every byte that `part` encodes written as "%XX".
std::string PercentEncode(std::string_view text, UrlPart part);

// The length of the first character of `text` (which must not be empty) in `codePage`: 2 for the
// lead byte of a double-byte character that has its trail byte, 1 for anything else.
size_t CharacterLength(std::string_view text, UINT codePage);

} // namespace brimlore
