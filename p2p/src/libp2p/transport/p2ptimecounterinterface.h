#pragma once
#include "base/tlock.h"
#include "base/tmemorycounter.h"

#include <cstdint>

// When a periodic duty is next due. A task that runs often asks the counter
// on each run; a successful check schedules the next due time counted from
// that moment, so missed periods are never made up. Any thread may ask.
class P2PTimeCounterInterface
{
public:
    // readyTime: microseconds; 0 is due at once.
    explicit P2PTimeCounterInterface(int64_t readyTime);
    virtual ~P2PTimeCounterInterface() = default;
    P2PTimeCounterInterface(const P2PTimeCounterInterface&) = delete;
    P2PTimeCounterInterface& operator=(const P2PTimeCounterInterface&) = delete;

    // Moves the ready time on from currentTime, which must not be earlier
    // than it (logged assertion).
    virtual void Advance(int64_t currentTime) = 0;
    // The current time in microseconds.
    virtual int64_t Now() = 0;
    virtual bool IsReady();
    // True, and the next due time scheduled, when the duty is due; exactly one
    // of several racing callers gets true per due time.
    virtual bool CheckAndAdvance();
    // Due at once.
    virtual void Reset();

    int64_t GetReadyTime();

protected:
    // Under _lock, held by the caller.
    void _AdvanceBy(int64_t currentTime, int64_t interval);
    // Under _lock: a new ready time, earlier or later.
    void _SetReadyTime(int64_t readyTime);

    TLock _lock{"P2PTimeCounterInterfaceMutex"};

private:
    TMemoryCounter _counter;
    int64_t _readyTime;  // guarded by _lock
};
