#pragma once
#include "client/tcliruntimeaddin.h"
#include "platform/datemath.h"
#include "platform/hostclock.h"

namespace wexmar {

// What the item classes share: the client of the runtime they send through
// (the process's one unless a test hands its own) and the host's local now.
inline TCliRuntimeAddin& RuntimeClient(TCliRuntimeAddin* given)
{
    return given ? *given : TCliRuntimeAddin::getInstance();
}

inline double LocalNow(HostClock& clock)
{
    return DateMath::oleFromSeconds(clock.utcToLocal(clock.nowUtc()));
}

}
