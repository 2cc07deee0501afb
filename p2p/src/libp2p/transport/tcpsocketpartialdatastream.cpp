#include "transport/tcpsocketpartialdatastream.h"

#include "log/tassert.h"

#include <algorithm>
#include <cstring>

TCPSocket::PartialDataStream::PartialDataStream(size_t capacity) : _bytes(new char[capacity]), _capacity(capacity)
{
    TASSERT_DEFAULT(capacity>0);
}

void TCPSocket::PartialDataStream::EnsureSpace()
{
    if (_capacity - _length >= 100)
        return;
    // Growing in fixed steps would copy a large frame over and over.
    const size_t capacity = _capacity + std::max<size_t>(1000, _capacity / 2);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::memcpy(bytes.get(), _bytes.get(), _length);
    _bytes = std::move(bytes);
    _capacity = capacity;
}
