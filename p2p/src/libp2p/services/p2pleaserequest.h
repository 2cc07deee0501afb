#pragma once
#include "base/tmemorycounter.h"
#include "core/genericidxml.h"
#include "services/p2pleaserecord.h"

// "LeaseRequest": a lease client asks a lease server for a lease, or for
// more time on the one it holds.
class P2PLeaseRequest : public P2PLeaseRecord
{
public:
    P2PLeaseRequest() : P2PLeaseRecord("LeaseRequest", nullptr), _counter("P2PLeaseRequest") {}

    // The asker's own peer id; the server keys its lease on it.
    GenericIDXML _requestorId{"RequestorId", this};
    // Seconds asked for.
    TSerialXML::Int32 _duration{"Duration", this};

private:
    TMemoryCounter _counter;
};
