#include "stun/stunrandom.h"

#include <mutex>
#include <random>

namespace {
// The transaction ids drawn from here decide which answers a test accepts, so
// the seed comes from the system's random source, not from the clock.
uint32_t drawFifteenBits()
{
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> hold(lock);
    return generator() & 0x7FFF;
}
}

uint32_t StunRandom()
{
    const uint32_t first = drawFifteenBits();
    return (first << 16) + drawFifteenBits();
}

uint16_t StunRandomPort()
{
    return static_cast<uint16_t>((StunRandom() | 0x4000) & 0x7FFF);
}
