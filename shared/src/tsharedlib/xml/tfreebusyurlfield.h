/*
 * Fixes the tag of a string field, so an owner passes only itself.
 */
#pragma once
#include "xml/tserialxml_string.h"

// A "FreeBusyURL" text field.
class TFreeBusyURLField : public TSerialXML::String
{
public:
    explicit TFreeBusyURLField(TSerialXML::Branch* parent) : String("FreeBusyURL", parent) {}
    using String::operator=;
};
