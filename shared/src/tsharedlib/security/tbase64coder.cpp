/*
 * Fits the Base64 functions to the coder interface, copying their results into a Buffer that is
 * set only on success.
 */
#include "security/tbase64coder.h"

#include "security/tbase64.h"

#include <vector>

bool TBase64Coder::encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    std::string text = base64Encode(input, length);
    // Empty text for non-empty input is how base64Encode reports a length it refuses; empty input
    // gives just the NUL.
    if (text.empty() && length > 0)
        return false;
    result = copyOf(reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);
    resultLength = text.size() + 1;
    return true;
}

bool TBase64Coder::decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    std::vector<unsigned char> plain;
    if (!base64Decode(reinterpret_cast<const char*>(input), length, plain, true))
        return false;
    result = copyOf(plain.data(), plain.size());
    resultLength = plain.size();
    return true;
}
