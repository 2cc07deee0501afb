/*
 * Keeps a shared pointer and a length, copying no bytes.
 */
#include "transport/p2prawdatabuffer.h"

P2PRawDataBuffer::P2PRawDataBuffer(const std::shared_ptr<char[]>& bytes, size_t length)
    : _counter("P2PRawDataBuffer"), _bytes(bytes), _length(length)
{
}
