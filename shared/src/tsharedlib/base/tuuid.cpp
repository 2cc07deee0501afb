/*
 * Draws a UUID at construction and formats the stored bytes on request.
 */
#include "base/tuuid.h"

#include "base/taprinit.h"

#include <cstdio>

TUuid::TUuid()
{
    // APR must be set up before its generator is called.
    TAprInit::ensure();
    apr_uuid_get(&_uuid);
}

std::string TUuid::toString() const
{
    char text[APR_UUID_FORMATTED_LENGTH + 1];
    apr_uuid_format(text, &_uuid);
    return std::string(text, APR_UUID_FORMATTED_LENGTH);
}

std::string TUuid::toHex() const
{
    std::string hex;
    // Two hexadecimal digits and the terminator.
    char digits[3];
    for (unsigned char byte : _uuid.data) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}
