#pragma once
// One step of a data-format chain: bytes in, bytes out, and back.
#include <cstddef>
#include <memory>
#include <string>

constexpr const char* kEncCoderName = "ENC";
constexpr const char* kBase64CoderName = "BASE64";
constexpr const char* kZlibCoderName = "ZLIB";
constexpr const char* kCoderSeparator = ".";

class TDataCoder
{
public:
    using Buffer = std::shared_ptr<unsigned char[]>;

    virtual ~TDataCoder() = default;
    virtual bool encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) = 0;
    virtual bool decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) = 0;
    virtual std::string name() const = 0;

protected:
    // A buffer of length bytes (at least one, zeroed) holding a copy of data.
    static Buffer copyOf(const unsigned char* data, size_t length);
};

using TDataCoderPtr = std::shared_ptr<TDataCoder>;
