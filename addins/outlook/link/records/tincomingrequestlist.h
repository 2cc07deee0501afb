/*
 * Holds the same record type as the outgoing list; the outer tag tells them apart.
 */
#pragma once
#include "link/records/taccessrequest.h"

namespace wexmar {

// "IncomingRequests" of "Request" records.
class TIncomingRequestList : public TSerialXML::List<TAccessRequest>
{
public:
    explicit TIncomingRequestList(TSerialXML::Branch* parent = nullptr) : List("IncomingRequests", "", parent) {}
};

}
