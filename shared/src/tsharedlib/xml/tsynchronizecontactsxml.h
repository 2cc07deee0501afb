/*
 * Declares an XML record with a single text field, which is built with the record as its parent.
 */
#pragma once
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_string.h"

// "SynchronizeContacts": asks the add-in to synchronise the contacts.
class TSynchronizeContactsXML : public TSerialXML::Branch
{
public:
    explicit TSynchronizeContactsXML(TSerialXML::Branch* parent = nullptr)
        : Branch("SynchronizeContacts", parent)
    {
    }
    // The tag argument is ignored.
    TSynchronizeContactsXML(const char*, TSerialXML::Branch* parent) : TSynchronizeContactsXML(parent) {}

    TSerialXML::String sessionID{"SessionID", this};
};
