/*
 * Holds a port number as given, in a type that plain integers do not convert to implicitly.
 */
#pragma once
#include "base/tmemorycounter.h"

#include <cstdint>

// A port number, 0 when not given.
class Port
{
public:
    Port() : _counter("Port") {}
    explicit Port(uint32_t number) : _counter("Port"), _number(number) {}

    uint32_t GetNumber() const { return _number; }

private:
    TMemoryCounter _counter;
    uint32_t _number = 0;
};
