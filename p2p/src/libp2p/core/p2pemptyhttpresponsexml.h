#pragma once
#include "base/tmemorycounter.h"
#include "xml/tserialxml.h"

// The reply record of web-service requests whose answer carries nothing of use.
class P2PEmptyHttpResponseXML : public TSerialXML::Branch
{
public:
    // name: a literal, as every record tag (it is not copied).
    explicit P2PEmptyHttpResponseXML(const char* name)
        : Branch(name, nullptr), _counter("P2PEmptyHttpResponseXML")
    {
    }

private:
    TMemoryCounter _counter;
};
