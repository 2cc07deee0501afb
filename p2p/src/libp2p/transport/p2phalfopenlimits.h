#pragma once
#include <cstddef>

// The most accepted connections of the peer port still in their welcome
// handshake, in all and from one address; one past either is closed at once.
// One pair for the process, read by every transport as a connection comes.
struct P2PHalfOpenLimits
{
    size_t total = 64;
    size_t perAddress = 8;

    // The defaults until Set.
    static P2PHalfOpenLimits Get();
    static void Set(const P2PHalfOpenLimits& limits);
};
