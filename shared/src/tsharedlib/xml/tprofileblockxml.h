#pragma once
#include "xml/tadrxml.h"
#include "xml/ttelxml.h"

// Telephone and address of a profile; its tag is given ("HOME").
class TProfileBlockXML : public TSerialXML::Branch
{
public:
    TProfileBlockXML(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}

    TTelXML tel{this};
    TAdrXML adr{this};
};
