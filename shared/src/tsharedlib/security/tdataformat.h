#pragma once
// A chain of coders named by their names joined with "." ("ZLIB.BASE64"):
// encoding runs them first to last, decoding runs their inverses last to first.
#include "security/tdatacoder.h"

#include <vector>

class TDataFormat : public TDataCoder
{
public:
    TDataFormat() = default;
    explicit TDataFormat(const std::string& chain) { setChain(chain); }

    // Appends the coder of every piece; unknown and empty pieces are skipped.
    bool setChain(const std::string& chain);
    // A new coder for "ENC", "BASE64" or "ZLIB"; empty for any other name.
    static TDataCoderPtr getCoder(const std::string& name);

    // An empty chain encodes to an empty result and refuses to decode.
    bool encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    bool decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength) override;
    std::string name() const override { return chainName(); }
    std::string chainName() const;

private:
    std::vector<TDataCoderPtr> _coders;
};
