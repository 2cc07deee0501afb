/*
 * Declares a list that holds whole contact records, each written under its own element.
 */
#pragma once
#include "xml/tcontact.h"
#include "xml/tserialxml_list.h"

// "Contacts" of "Contact" records.
class TContactList : public TSerialXML::List<TContact>
{
public:
    explicit TContactList(TSerialXML::Branch* parent = nullptr) : List("Contacts", "Contact", parent) {}
};
