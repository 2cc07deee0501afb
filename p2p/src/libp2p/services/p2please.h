#pragma once
#include "base/tmemorycounter.h"
#include "services/p2pleaseplayer.h"

#include <apr_time.h>

#include <memory>

// The terms of one lease: its party and when it ends (microseconds on the
// corrected clock, 0 for none). Not locked: its owner's lock guards it.
class P2PLease
{
public:
    P2PLease() : _counter("P2PLease") {}

    // A party is present and the lease has not ended at correctedNow.
    bool IsValid(apr_time_t correctedNow) const { return IsValidWithin(0, correctedNow); }
    // ... nor ended more than grace before it.
    bool IsValidWithin(apr_time_t grace, apr_time_t correctedNow) const
    {
        return _party && _validUntil + grace >= correctedNow;
    }
    void ClearValidUntil() { _validUntil = 0; }
    void Reset()
    {
        _validUntil = 0;
        _party.reset();
    }
    void Set(const std::shared_ptr<P2PLeasePlayer>& party, apr_time_t validUntil)
    {
        _party = party;
        _validUntil = validUntil;
    }

    std::shared_ptr<P2PLeasePlayer> GetParty() const { return _party; }
    apr_time_t GetValidUntil() const { return _validUntil; }

private:
    TMemoryCounter _counter;
    apr_time_t _validUntil = 0;
    std::shared_ptr<P2PLeasePlayer> _party;
};
