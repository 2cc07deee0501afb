#pragma once
#include "transport/p2ptimecounterinterface.h"

#include <atomic>

// A duty whose interval switches between a short and a long one; a switch
// takes effect at the next advance. Due at once.
class P2PVariableTimeCounter : public P2PTimeCounterInterface
{
public:
    P2PVariableTimeCounter(int64_t initialInterval, int64_t maximumInterval);

    void Advance(int64_t currentTime) override;
    int64_t Now() override;

    // The larger of the two intervals.
    void UseLongInterval();
    // The smaller of the two intervals.
    void UseShortInterval();

private:
    // Atomic: switched by the owner's task, read under the counter's lock.
    std::atomic<int64_t> _currentInterval;
    const int64_t _initialInterval;
    const int64_t _maximumInterval;
};
