/*
 * Holds a single contact ID as a text field; if the element is repeated on reading, the last one
 * wins.
 */
#pragma once
#include "xml/tserialxml.h"

// "Contacts" to move into a group.
class TMoveContactsXML : public TSerialXML::Branch
{
public:
    explicit TMoveContactsXML(TSerialXML::Branch* parent = nullptr) : Branch("Contacts", parent) {}
    TMoveContactsXML(const char*, TSerialXML::Branch* parent) : TMoveContactsXML(parent) {}

    TSerialXML::String contactID{"ContactID", this};
};
