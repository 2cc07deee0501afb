/*
 * Keeps the process-wide limits in two atomics, which start from the struct's own defaults and are
 * read and set without a lock.
 */
#include "transport/p2phalfopenlimits.h"

#include <atomic>

namespace {
std::atomic<size_t> g_total{P2PHalfOpenLimits().total};
std::atomic<size_t> g_perAddress{P2PHalfOpenLimits().perAddress};
}

P2PHalfOpenLimits P2PHalfOpenLimits::Get()
{
    return P2PHalfOpenLimits{g_total.load(), g_perAddress.load()};
}

void P2PHalfOpenLimits::Set(const P2PHalfOpenLimits& limits)
{
    g_total = limits.total;
    g_perAddress = limits.perAddress;
}
