#pragma once
#include "core/genericidxml.h"

// A peer id field, always tagged "PeerId".
class PeerIdXML : public GenericIDXML
{
public:
    PeerIdXML(const char*, TSerialXML::Branch* parent) : GenericIDXML("PeerId", parent) {}
    using GenericIDXML::operator=;
};
