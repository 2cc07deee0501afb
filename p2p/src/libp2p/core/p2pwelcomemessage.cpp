/*
 * Names the welcome record's element "WM" and renders its current field values at each Serialise
 * call.
 */
#include "core/p2pwelcomemessage.h"

#include "core/p2pstringdatabuffer.h"

P2PWelcomeMessage::P2PWelcomeMessage(TSerialXML::Branch* parent)
    : Branch("WM", parent), _counter("P2PWelcomeMessage")
{
}

std::shared_ptr<P2PAbstractCharArray> P2PWelcomeMessage::Serialise() const
{
    return P2PStringDataBuffer::FromRecord("WM", *this);
}
