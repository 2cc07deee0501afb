/*
 * Gathers the digits as an unsigned magnitude, capped at the limit for its sign, and applies the
 * sign last.
 */
#include "base/tdecimal.h"

#include <cctype>
#include <limits>

int64_t parseLeadingInteger(const std::string& text)
{
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        unsigned digit = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, so nothing wraps: after 922337203685477580 a positive 7 still
        // fits, while an 8 gives the limit.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // The magnitude 2^63 has no positive int64_t to negate.
    if (negative)
        return value == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}
