#pragma once
#include <cstdint>

// (first draw << 16) + second draw, each draw 15 bits, from a generator seeded
// once on first use.
uint32_t StunRandom();
// A port from 16384 to 32767.
uint16_t StunRandomPort();
