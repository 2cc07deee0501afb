#pragma once
#include "transport/tcpsocket.h"

#include <memory>

// The bytes received and not yet cut into frames. It remembers how far it
// has looked for the terminator, so a long frame is scanned only once.
class TCPSocket::PartialDataStream
{
public:
    explicit PartialDataStream(size_t capacity);

    // At least 100 bytes free afterwards; grows by half, at least by 1000.
    void EnsureSpace();
    char* GetFree() { return _bytes.get() + _length; }
    size_t GetFreeLength() const { return _capacity - _length; }
    void Added(size_t count) { _length += count; }

    const char* GetData() const { return _bytes.get(); }
    size_t GetLength() const { return _length; }
    size_t GetCapacity() const { return _capacity; }
    size_t GetScanned() const { return _scanned; }
    void SetScanned(size_t scanned) { _scanned = scanned; }

    // Drops the first count bytes; what is left has been scanned.
    void Consume(size_t count);
    void Clear() { _length = _scanned = 0; }
    // A stream of its own for what is left here, with room for more.
    std::shared_ptr<PartialDataStream> CopyRest() const;
    // What is left here into kept: into its room when that is large enough,
    // else into a stream of its own (CopyRest).
    void KeepRestIn(std::shared_ptr<PartialDataStream>& kept) const;
    // Replaces what is here by a copy of other's bytes and scan position;
    // they fit (other's length is at most this capacity).
    void TakeFrom(const PartialDataStream& other);

private:
    std::unique_ptr<char[]> _bytes;
    size_t _capacity;
    size_t _length = 0;
    size_t _scanned = 0;
};
