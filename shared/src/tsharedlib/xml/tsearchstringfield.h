#pragma once
#include "xml/tserialxml_string.h"

// The standalone text field "SearchString".
class TSearchStringField : public TSerialXML::String
{
public:
    TSearchStringField() : String("SearchString", nullptr) {}
    using String::operator=;
};
