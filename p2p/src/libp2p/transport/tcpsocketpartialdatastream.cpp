/*
 * Keeps received bytes at the front of one heap block, so a partial frame stays contiguous. The
 * reader calls EnsureSpace before taking GetFree, fills it, then calls Added; cutting frames ends
 * in Consume.
 */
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
    // Pointers from GetData or GetFree die here. A full 65536 grows to 98304.
    std::unique_ptr<char[]> bytes(new char[capacity]);
    std::memcpy(bytes.get(), _bytes.get(), _length);
    _bytes = std::move(bytes);
    _capacity = capacity;
}

void TCPSocket::PartialDataStream::Consume(size_t count)
{
    TASSERT_DEFAULT(count<=_length);
    // The ranges may overlap: with 10 bytes and count 4, bytes 4 to 9 move to 0 to 5.
    std::memmove(_bytes.get(), _bytes.get() + count, _length - count);
    _length -= count;
    // The caller must have searched the rest already, or a terminator in it would be missed.
    _scanned = _length;
}

std::shared_ptr<TCPSocket::PartialDataStream> TCPSocket::PartialDataStream::CopyRest() const
{
    auto copy = std::make_shared<PartialDataStream>(_length + std::max<size_t>(1000, _length / 2));
    std::memcpy(copy->_bytes.get(), _bytes.get(), _length);
    copy->_length = _length;
    copy->_scanned = _scanned;
    return copy;
}

void TCPSocket::PartialDataStream::KeepRestIn(std::shared_ptr<PartialDataStream>& kept) const
{
    if (!kept || kept.get() == this || kept->_capacity < _length) {
        // When kept owns this stream, the assignment may destroy it, so nothing here is touched
        // afterwards.
        kept = CopyRest();
        return;
    }
    kept->TakeFrom(*this);
}

void TCPSocket::PartialDataStream::TakeFrom(const PartialDataStream& other)
{
    TASSERT_DEFAULT(other._length<=_capacity);
    std::memcpy(_bytes.get(), other._bytes.get(), other._length);
    _length = other._length;
    _scanned = other._scanned;
}
