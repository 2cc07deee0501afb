/*
 * Differs from the incoming list in its outer tag alone; the records are the same type.
 */
#pragma once
#include "link/records/taccessrequest.h"

namespace wexmar {

// "OutgoingRequests" of "Request" records.
class TOutgoingRequestList : public TSerialXML::List<TAccessRequest>
{
public:
    explicit TOutgoingRequestList(TSerialXML::Branch* parent = nullptr) : List("OutgoingRequests", "", parent) {}
};

}
