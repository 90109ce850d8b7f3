/*
 * Turns text into a 32-bit int in one pass over sign, base prefix and digits, and rejects the
 * whole text at the first character that does not fit.
 */
#include "Integers.h"

#include <climits>

namespace brimlore {

std::optional<int> ParseInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0)
        base = 16, i += 2;
    else if (text.compare(i, 1, "$") == 0)
        base = 16, i += 1;
    if (i >= text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value stays far below the limit of long long however long
        // the text is.
        if (value > 0xFFFFFFFFLL) return std::nullopt;
    }
    // Unsigned hexadecimal may use all 32 bits: "$80000000" gives -2147483648, while decimal
    // "2147483648" fails the range check below.
    if (base == 16 && !negative)
        return static_cast<int>(static_cast<unsigned>(value)); // 0xFFFFFFFF is -1
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

} // namespace brimlore
