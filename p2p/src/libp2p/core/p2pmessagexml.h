#pragma once
#include "core/p2pmessageelement.h"
#include "core/peeridxml.h"
#include "core/serviceidxml.h"
#include "core/useridxml.h"
#include "xml/tserialxml.h"

// The wire record of a peer message, "MSG": source ids, final destination ids
// with the service id, receipt id "R" (always written, 0 for none) and the
// elements "ELTS".
class P2PMessageXML : public TSerialXML::Branch
{
public:
    class Source : public TSerialXML::Branch
    {
    public:
        explicit Source(TSerialXML::Branch* parent) : Branch("SRC", parent) {}
        UserIdXML _userId{"", this};
        PeerIdXML _peerId{"", this};
    };

    class Destination : public TSerialXML::Branch
    {
    public:
        explicit Destination(TSerialXML::Branch* parent) : Branch("DST", parent) {}
        UserIdXML _userId{"", this};
        PeerIdXML _peerId{"", this};
        ServiceIdXML _serviceId{"", this};
    };

    P2PMessageXML() : Branch("MSG", nullptr) {}
    P2PMessageXML(const P2PMessageXML&) = delete;
    P2PMessageXML& operator=(const P2PMessageXML&) = delete;

    Source _source{this};
    Destination _destination{this};
    TSerialXML::Int32 _receiptId{"R", this};
    TSerialXML::List<P2PMessageElement> _elements{"ELTS", "ELT", this};
};
