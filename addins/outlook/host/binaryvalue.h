#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace wexmar {

// A byte string with a hexadecimal text form, for global object ids.
class BinaryValue
{
public:
    BinaryValue() = default;
    // Two digits a byte; an empty or odd-length text gives no bytes, and a
    // pair that is no number gives what its valid prefix gives, or 0.
    explicit BinaryValue(const std::string& hex);
    explicit BinaryValue(const std::u16string& hex);
    BinaryValue(size_t count, const uint8_t* bytes);
    virtual ~BinaryValue() = default;

    // Upper-case, two digits a byte.
    std::string ToHexString() const;
    std::u16string ToWideHexString() const;

    const uint8_t* data() const { return _bytes.data(); }
    size_t length() const { return _bytes.size(); }
    bool empty() const { return _bytes.empty(); }

    bool operator==(const BinaryValue& other) const { return _bytes == other._bytes; }
    bool operator!=(const BinaryValue& other) const { return _bytes != other._bytes; }
    bool operator<(const BinaryValue& other) const { return _bytes < other._bytes; }

private:
    std::vector<uint8_t> _bytes;
};

}
