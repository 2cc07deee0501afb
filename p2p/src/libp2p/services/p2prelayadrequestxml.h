#pragma once
#include "base/tmemorycounter.h"
#include "core/p2ppeerid.h"
#include "xml/tserialxml.h"

#include <cstdint>

// A request for the advertisements of relay servers, "Ports" of "Port". The
// requester is taken from the message that carried it and is never written.
class P2PRelayAdRequestXML : public TSerialXML::List<TSerialXML::Int32>
{
public:
    P2PRelayAdRequestXML() : List("Ports", "Port", nullptr), _counter("P2PRelayAdRequestXML") {}
    P2PRelayAdRequestXML(const P2PRelayAdRequestXML&) = default;

    void AddPort(int32_t port)
    {
        TSerialXML::Int32 item("Port");
        item.set(port);
        addCopy(item);
    }

    void SetRequesterPeerId(const P2PPeerId& peerId) { _requester = peerId; }
    P2PPeerId GetRequesterPeerId() const { return _requester; }

private:
    TMemoryCounter _counter;
    P2PPeerId _requester;
};
