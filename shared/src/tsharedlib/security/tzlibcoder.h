#pragma once
#include "security/tdatacoder.h"
#include "security/tbase64.h"

// "ZLIB": zlib's compress and uncompress. Decoding grows its buffer from four
// times the input by doubling, up to maxOutput bytes.
class TZlibCoder : public TDataCoder
{
public:
    explicit TZlibCoder(size_t maxOutput = kMaxDecodedBytes) : _maxOutput(maxOutput) {}

    bool encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    bool decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    std::string name() const override { return kZlibCoderName; }

private:
    const size_t _maxOutput;
};
