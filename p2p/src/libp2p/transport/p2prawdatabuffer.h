/*
 * Offers a shared byte array and its length through the P2PAbstractCharArray interface.
 */
#pragma once
#include "base/tmemorycounter.h"
#include "core/p2pabstractchararray.h"

#include <memory>

// A view of bytes held elsewhere; copies share them.
class P2PRawDataBuffer : public P2PAbstractCharArray
{
public:
    P2PRawDataBuffer(const std::shared_ptr<char[]>& bytes, size_t length);

    // Valid for as long as some owner holds the bytes.
    const char* GetData() const override { return _bytes.get(); }
    size_t GetLength() const override { return _length; }

private:
    TMemoryCounter _counter;
    std::shared_ptr<char[]> _bytes;
    size_t _length;
};
