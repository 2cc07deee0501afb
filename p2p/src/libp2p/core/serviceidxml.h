#pragma once
#include "core/genericidxml.h"

// A service id field, always tagged "SID".
class ServiceIdXML : public GenericIDXML
{
public:
    ServiceIdXML(const char*, TSerialXML::Branch* parent) : GenericIDXML("SID", parent) {}
    using GenericIDXML::operator=;
};
