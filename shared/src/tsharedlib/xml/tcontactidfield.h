/*
 * Declares a text field with a fixed tag and a list that repeats that tag for its items.
 */
#pragma once
#include "xml/tserialxml_list.h"
#include "xml/tserialxml_string.h"

// A "ContactID" text field.
class TContactIDField : public TSerialXML::String
{
public:
    // There is no default parent, so a standalone field has to pass null.
    explicit TContactIDField(TSerialXML::Branch* parent) : String("ContactID", parent) {}
    using String::operator=;
};

// "ContactIds" of "ContactID" texts.
class TContactIdList : public TSerialXML::List<TSerialXML::String>
{
public:
    explicit TContactIdList(TSerialXML::Branch* parent = nullptr)
        : List("ContactIds", "ContactID", parent)
    {
    }
};
