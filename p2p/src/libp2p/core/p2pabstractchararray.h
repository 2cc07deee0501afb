#pragma once
#include <cstddef>

// The bytes a connection message is written as.
class P2PAbstractCharArray
{
public:
    virtual ~P2PAbstractCharArray() = default;
    virtual const char* GetData() const = 0;
    virtual size_t GetLength() const = 0;
};
