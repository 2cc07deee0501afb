#pragma once
#include "link/xml/tserialxml.h"

namespace wexmar {

// "Email": a primary address and further ones, kept as typed (the runtime
// lower-cases them).
class TEmailXML : public TSerialXML::Branch
{
public:
    explicit TEmailXML(TSerialXML::Branch* parent = nullptr) : Branch("Email", parent) {}
    TEmailXML(const char*, TSerialXML::Branch* parent) : TEmailXML(parent) {}

    TSerialXML::String pri{"Pri", this};
    TSerialXML::List<TSerialXML::String> alts{"Alts", "Alt", this};
};

}
