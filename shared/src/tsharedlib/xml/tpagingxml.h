#pragma once
#include "xml/tserialxml_string.h"

// "Paging": a range of result rows, two decimal numbers joined by "-".
class TPagingXML : public TSerialXML::String
{
public:
    explicit TPagingXML(TSerialXML::Branch* parent = nullptr) : String("Paging", parent) {}
    using String::operator=;

    // Reads the first two numbers; true only when 0 <= first < second.
    bool getRange(int& first, int& second) const;
};
