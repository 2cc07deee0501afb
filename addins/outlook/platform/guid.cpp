/*
 * Converts identifiers between their braced text and their numeric fields. Parsing checks the
 * whole text first and only then writes the fields, so a failed parse leaves the caller's guid as
 * it was.
 */
#include "platform/guid.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace wexmar {

bool Guid::parse(const std::string& text, Guid& guid)
{
    // Gives both the required length, 38 characters, and the place of each brace and dash.
    static const char kForm[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (text.size() != sizeof(kForm) - 1)
        return false;
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] != 'X') {
            if (text[i] != kForm[i])
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        } else {
            hex += text[i];
        }
    }
    // hex holds exactly 32 checked digits here, so stoull cannot throw. Digits 0 to 7 make data1,
    // the next two groups of four data2 and data3, and the last 16 data4, two per byte: i = 1
    // reads digits 18 and 19.
    auto value = [&](size_t at, size_t digits) { return std::stoull(hex.substr(at, digits), nullptr, 16); };
    guid.data1 = static_cast<uint32_t>(value(0, 8));
    guid.data2 = static_cast<uint16_t>(value(8, 4));
    guid.data3 = static_cast<uint16_t>(value(12, 4));
    for (size_t i = 0; i < 8; ++i)
        guid.data4[i] = static_cast<uint8_t>(value(16 + 2 * i, 2));
    return true;
}

std::string Guid::text() const
{
    // The 38 characters and the terminating zero fit.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buffer;
}

bool Guid::operator==(const Guid& other) const
{
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof data4) == 0;
}

}
