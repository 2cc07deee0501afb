#pragma once
#include "transport/p2ptimecounterinterface.h"

#include <cstdint>

// When the own advertisement is renewed, on the corrected clock: first a
// lifetime after it was made or restarted, then at intervals that grow by half
// at each renewal (1200, 1800, 2700 ... unscaled seconds) up to a maximum.
class P2PGrowingTimeCounter : public P2PTimeCounterInterface
{
public:
    P2PGrowingTimeCounter();

    // Ready an interval after currentTime, and the interval grows.
    void Advance(int64_t currentTime) override;
    int64_t Now() override;
    // Ready a lifetime from now, and the interval back to its start.
    void Restart();
    // True, and advanced from now + lookAhead, when that is not before the
    // ready time.
    bool CheckAndAdvanceAhead(int64_t lookAhead);

private:
    int64_t _intervalSeconds;  // unscaled, guarded by _lock
    const int64_t _firstSeconds;
    const int64_t _maximumSeconds;
};
