#pragma once
#include "security/tdatacoder.h"

// "BASE64": APR's encoding; the encoded length counts a terminating NUL.
// Decoding skips line breaks and reads no further than the given length.
class TBase64Coder : public TDataCoder
{
public:
    bool encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    bool decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    std::string name() const override { return kBase64CoderName; }
};
