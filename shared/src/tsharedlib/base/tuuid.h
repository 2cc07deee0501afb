#pragma once
#include <apr_uuid.h>

#include <string>

// A random UUID from APR's generator.
class TUuid
{
public:
    TUuid();
    // The 36-character 8-4-4-4-12 form.
    std::string toString() const;
    // The 16 bytes as 32 lowercase hexadecimal digits, without separators.
    std::string toHex() const;

private:
    apr_uuid_t _uuid;
};
