/*
 * Holds the time a duty is next due and lets callers test and move it in one locked step. Derived
 * classes supply Now and Advance, and Advance comes back through _AdvanceBy.
 */
#include "transport/p2ptimecounterinterface.h"

#include "base/tlockguard.h"
#include "log/tassert.h"

P2PTimeCounterInterface::P2PTimeCounterInterface(int64_t readyTime)
    : _counter("P2PTimeCounterInterface"), _readyTime(readyTime)
{
}

bool P2PTimeCounterInterface::IsReady()
{
    TLockGuard guard(_lock);
    return Now() >= _readyTime;
}

bool P2PTimeCounterInterface::CheckAndAdvance()
{
    TLockGuard guard(_lock);
    const int64_t t = Now();
    if (t < _readyTime)
        return false;
    Advance(t);
    return true;
}

void P2PTimeCounterInterface::Reset()
{
    TLockGuard guard(_lock);
    _readyTime = 0;
}

int64_t P2PTimeCounterInterface::GetReadyTime()
{
    TLockGuard guard(_lock);
    return _readyTime;
}

void P2PTimeCounterInterface::_AdvanceBy(int64_t currentTime, int64_t interval)
{
    // CheckAndAdvance already holds _lock on this path, so the lock must allow the same thread to
    // take it again.
    TLockGuard guard(_lock);
    TASSERT(getLogger("Zorbel.P2P.NetworkLayer.P2PTimeCounter"), currentTime>=_readyTime);
    // Counted from the call, not the old due time: due at 100, asked at 130 with interval 50, the
    // next is 180.
    _readyTime = currentTime + interval;
}

void P2PTimeCounterInterface::_SetReadyTime(int64_t readyTime)
{
    TLockGuard guard(_lock);
    _readyTime = readyTime;
}
