/*
 * Builds the values bound to statements and renders them as SQL text. Each factory starts from a
 * NULL value and sets the kind and the one payload member it uses; the other keeps its default,
 * which lets operator== compare all members.
 */
#include "database/tdatabase_value.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

TDatabase::Value TDatabase::Value::integer(int64_t value)
{
    Value result;
    result._kind = INTEGER;
    result._integer = value;
    return result;
}

TDatabase::Value TDatabase::Value::text(const std::string& value)
{
    Value result;
    result._kind = TEXT;
    result._bytes = value;
    return result;
}

TDatabase::Value TDatabase::Value::text(std::string&& value)
{
    Value result;
    result._kind = TEXT;
    result._bytes = std::move(value);
    return result;
}

TDatabase::Value TDatabase::Value::blob(const std::string& bytes)
{
    Value result;
    result._kind = BLOB;
    result._bytes = bytes;
    return result;
}

TDatabase::Value TDatabase::Value::fromIntegerLiteral(const std::string& literal)
{
    // strtoll reports overflow through errno but never clears it, so a stale error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(literal.c_str(), &end, 10);
    // "42" becomes an integer; "12x" stops at the x and "9223372036854775808" overflows, so both
    // stay text. An empty string also ends at '\0', hence its own test.
    if (errno == 0 && end && *end == '\0' && !literal.empty())
        return integer(value);
    return text(literal);
}

std::string TDatabase::Value::literal() const
{
    switch (_kind) {
    case INTEGER:
        return formatInt(_integer);
    case TEXT:
        return quote(_bytes);
    case BLOB: {
        static const char digits[] = "0123456789ABCDEF";
        std::string text = "X'";
        // Unsigned, so that bytes from 0x80 up do not give a negative index: 0xAF yields digits 10
        // and 15, "AF".
        for (unsigned char byte : _bytes) {
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text + "'";
    }
    default:
        return "NULL";
    }
}

std::string TDatabase::ValueList::placeholders() const
{
    std::string text;
    for (size_t i = 0; i < _items.size(); ++i)
        text += i ? ",?" : "?";
    return text;
}
