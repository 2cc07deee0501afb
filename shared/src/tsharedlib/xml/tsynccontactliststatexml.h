/*
 * Declares an XML record that adds nothing to its base but the element name.
 */
#pragma once
#include "xml/tserialxml_branch.h"

// "SyncContactListState": a record without fields.
class TSyncContactListStateXML : public TSerialXML::Branch
{
public:
    explicit TSyncContactListStateXML(TSerialXML::Branch* parent = nullptr)
        : Branch("SyncContactListState", parent)
    {
    }
    // The tag argument is ignored; the name is fixed.
    TSyncContactListStateXML(const char*, TSerialXML::Branch* parent) : TSyncContactListStateXML(parent) {}
};
