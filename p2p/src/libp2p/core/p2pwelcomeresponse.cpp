/*
 * Names the answer record's element "WR" and renders its current text at each Serialise call.
 */
#include "core/p2pwelcomeresponse.h"

#include "core/p2pstringdatabuffer.h"

P2PWelcomeResponse::P2PWelcomeResponse(TSerialXML::Branch* parent)
    : Branch("WR", parent), _counter("P2PWelcomeResponse")
{
}

std::shared_ptr<P2PAbstractCharArray> P2PWelcomeResponse::Serialise() const
{
    return P2PStringDataBuffer::FromRecord("WR", *this);
}
