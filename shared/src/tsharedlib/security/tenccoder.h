#pragma once
#include "security/tdatacoder.h"

// "ENC": the buffer cipher with the 5-byte key of TCipherSettings, selector 1.
class TEncCoder : public TDataCoder
{
public:
    bool encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    bool decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    std::string name() const override { return kEncCoderName; }
};
