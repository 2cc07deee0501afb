#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wexmar {

// The desktop clipboard: blocks of bytes under numbered formats, named
// formats registered by name.
class Clipboard
{
public:
    static const uint32_t kDib = 8;  // packed device-independent bitmap

    virtual ~Clipboard() = default;

    virtual bool open() = 0;
    virtual void close() = 0;
    // Drops whatever the clipboard holds; only while open.
    virtual bool empty() = 0;
    // The same number for the same name; 0 on failure.
    virtual uint32_t registerFormat(const std::string& name) = 0;
    // Only while open.
    virtual bool setData(uint32_t format, const std::vector<uint8_t>& data) = 0;
    // False when the format is not there.
    virtual bool getData(uint32_t format, std::vector<uint8_t>& data) = 0;
};

}
