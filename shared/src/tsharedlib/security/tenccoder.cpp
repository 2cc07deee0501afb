/*
 * Adapts the buffer cipher to the coder interface, with the key from the current settings. Both
 * directions go through run(), then copy the malloc'ed result into a shared buffer and free the
 * original.
 */
#include "security/tenccoder.h"

#include "security/tcipher.h"
#include "security/tcipherchoices.h"

#include <climits>
#include <cstdlib>

namespace {
bool run(bool encrypt, const unsigned char* input, size_t length, unsigned char** output, int* outputLength)
{
    // Lengths are passed on as int; half of INT_MAX also leaves room for padding to be added
    // without overflow.
    if (length > size_t(INT_MAX) / 2)
        return false;
    // A local copy, so the key bytes stay valid and unchanged during the call even if the settings
    // are replaced.
    const TCipherSettings settings = TCipherSettings::current();
    const int keyLength = static_cast<int>(settings.encKey.size());
    const int inputLength = static_cast<int>(length);
    return encrypt ? encryptBuffer(settings.encKey.data(), keyLength, input, inputLength, output, outputLength, 1) == 1
                   : decryptBuffer(settings.encKey.data(), keyLength, input, inputLength, output, outputLength, 1) == 1;
}
}

bool TEncCoder::encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    unsigned char* output = nullptr;
    int outputLength = 0;
    if (!run(true, input, length, &output, &outputLength))
        return false;
    // The copy is needed because output comes from malloc, while Buffer releases its memory with
    // delete[].
    result = copyOf(output, static_cast<size_t>(outputLength));
    resultLength = static_cast<size_t>(outputLength);
    std::free(output);
    return true;
}

bool TEncCoder::decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    unsigned char* output = nullptr;
    int outputLength = 0;
    if (!run(false, input, length, &output, &outputLength))
        return false;
    result = copyOf(output, static_cast<size_t>(outputLength));
    resultLength = static_cast<size_t>(outputLength);
    std::free(output);
    return true;
}
