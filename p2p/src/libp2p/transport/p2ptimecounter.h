#pragma once
#include "transport/p2ptimecounterinterface.h"

// A duty due every fixed interval (microseconds).
class P2PTimeCounter : public P2PTimeCounterInterface
{
public:
    // Due at once.
    explicit P2PTimeCounter(int64_t interval);
    P2PTimeCounter(int64_t interval, int64_t firstReadyTime);

    void Advance(int64_t currentTime) override;
    int64_t Now() override;

private:
    const int64_t _interval;
};
