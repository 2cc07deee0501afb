/*
 * Declares a list of plain text addresses, without the lower-casing type that the contact record
 * uses.
 */
#pragma once
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_string.h"

// "ContactEmails" of "Email" texts.
class TContactEmailList : public TSerialXML::List<TSerialXML::String>
{
public:
    explicit TContactEmailList(TSerialXML::Branch* parent = nullptr)
        : List("ContactEmails", "Email", parent)
    {
    }
};
