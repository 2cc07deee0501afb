/*
 * Converts between bytes and hexadecimal text. Wide text is narrowed first and then parsed by the
 * narrow constructor, and wide output widens the narrow result, so both forms follow the same
 * rules.
 */
#include "host/binaryvalue.h"

#include <cstdlib>

namespace wexmar {

BinaryValue::BinaryValue(const std::string& hex)
{
    if (hex.empty() || hex.size() % 2)
        return;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], '\0'};
        // strtoul stops at the first bad character: "1G" gives 1 and "G1" gives 0.
        _bytes.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
    }
}

BinaryValue::BinaryValue(const std::u16string& hex)
    : BinaryValue([&hex] {
          // A wide character outside ASCII is no digit.
          std::string narrow;
          // One replacement per wide character keeps the digit pairs aligned and the odd-length
          // check valid.
          for (char16_t c : hex)
              narrow += c < 0x80 ? static_cast<char>(c) : '?';
          return narrow;
      }())
{
}

BinaryValue::BinaryValue(size_t count, const uint8_t* bytes)
{
    // A null pointer with a nonzero count gives an empty value.
    if (count && bytes)
        _bytes.assign(bytes, bytes + count);
}

std::string BinaryValue::ToHexString() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : _bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::u16string BinaryValue::ToWideHexString() const
{
    const std::string narrow = ToHexString();
    return std::u16string(narrow.begin(), narrow.end());
}

}
