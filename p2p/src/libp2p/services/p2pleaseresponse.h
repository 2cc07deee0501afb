#pragma once
#include "base/tmemorycounter.h"
#include "core/genericidxml.h"
#include "services/p2pleaserecord.h"

#include <cstdint>

// "LeaseResponse": a lease server's answer to a request, or its notice that
// it cancels a lease.
class P2PLeaseResponse : public P2PLeaseRecord
{
public:
    enum Type : int32_t { Granted = 0, Renewed = 1, Refused = 2, Cancelled = 3 };

    P2PLeaseResponse() : P2PLeaseRecord("LeaseResponse", nullptr), _counter("P2PLeaseResponse") {}

    // The server's own peer id.
    GenericIDXML _responderId{"ResponderId", this};
    TSerialXML::Int32 _responseType{"ResponseType", this};
    // End of the lease in whole seconds since 1970 on the corrected clock; 0 without a lease.
    TSerialXML::Int32 _validUntil{"ValidUntil", this};

private:
    TMemoryCounter _counter;
};
