/*
 * Copies bytes into a shared buffer with one spare zero byte, so even empty data yields a non-null
 * buffer.
 */
#include "security/tdatacoder.h"

#include <cstring>

TDataCoder::Buffer TDataCoder::copyOf(const unsigned char* data, size_t length)
{
    Buffer buffer(new unsigned char[length + 1]());
    if (length > 0)
        std::memcpy(buffer.get(), data, length);
    return buffer;
}
