/*
 * Declares an XML record of two integers and a text, each built with the record as its parent.
 */
#pragma once
#include "xml/tserialxml.h"

// "Progress" of a named task.
class TTaskProgressXML : public TSerialXML::Branch
{
public:
    explicit TTaskProgressXML(TSerialXML::Branch* parent = nullptr) : Branch("Progress", parent) {}
    // The tag argument is ignored.
    TTaskProgressXML(const char*, TSerialXML::Branch* parent) : TTaskProgressXML(parent) {}

    TSerialXML::Int32 progress{"Progress", this};
    TSerialXML::Int32 total{"Total", this};
    TSerialXML::String name{"Name", this};
};
