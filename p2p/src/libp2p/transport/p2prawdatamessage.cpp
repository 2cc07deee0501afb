#include "transport/p2prawdatamessage.h"

#include "transport/p2prawdatabuffer.h"

#include <cstring>

P2PRawDataMessage::P2PRawDataMessage(const char* bytes, size_t length)
    : _counter("P2PRawDataMessage"), _bytes(new char[length + 1]), _length(length)
{
    // Every byte of the frame, a NUL among them too.
    std::memcpy(_bytes.get(), bytes, length);
    _bytes[length] = '\0';
}

std::shared_ptr<P2PAbstractCharArray> P2PRawDataMessage::Serialise() const
{
    return std::make_shared<P2PRawDataBuffer>(_bytes, _length);
}
