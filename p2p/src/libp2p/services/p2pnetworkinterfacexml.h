#pragma once
#include "xml/tserialxml.h"

// One address of an advertised peer, "NIC": the host in the text form of a
// Hostname ("tcp:\\192.0.2.7") and the port.
class P2PNetworkInterfaceXML : public TSerialXML::Branch
{
public:
    P2PNetworkInterfaceXML(const char* tag, TSerialXML::Branch* parent) : Branch(tag, parent) {}
    P2PNetworkInterfaceXML(const P2PNetworkInterfaceXML&) = default;

    TSerialXML::String _host{"Host", this};
    TSerialXML::Int32 _port{"Port", this};
};
