/*
 * Compresses in one pass and decompresses by retrying with larger buffers; result and resultLength
 * change only on success.
 */
#include "security/tzlibcoder.h"

#include <zlib.h>

#include <algorithm>

bool TZlibCoder::encode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    // compressBound gives the worst-case size; compress then replaces it with the real one.
    uLongf size = compressBound(static_cast<uLong>(length));
    Buffer output(new unsigned char[size + 1]());
    if (compress(output.get(), &size, input, static_cast<uLong>(length)) != Z_OK)
        return false;
    result = output;
    resultLength = size;
    return true;
}

bool TZlibCoder::decode(const unsigned char* input, size_t length, Buffer& result, size_t& resultLength)
{
    if (!input || length == 0)
        return false;
    for (size_t multiplier = 4;; multiplier *= 2) {
        // Dividing avoids overflow in length * multiplier. With a limit of 10000 and 1000 input
        // bytes, the tries are 4000, 8000 and finally 10000.
        const bool last = length > _maxOutput / multiplier;
        const size_t capacity = last ? _maxOutput : length * multiplier;
        Buffer output(new unsigned char[capacity + 1]());
        uLongf size = static_cast<uLongf>(capacity);
        int status = uncompress(output.get(), &size, input, static_cast<uLong>(length));
        if (status == Z_OK) {
            result = output;
            resultLength = size;
            return true;
        }
        // Only a full buffer justifies another try.
        if (status != Z_BUF_ERROR || last)
            return false;
    }
}
