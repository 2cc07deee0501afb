/*
 * Wraps a single move record, which gets this one as its parent when it is constructed.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/tmovetoxml.h"

// "Grouping": moving contacts into a group.
class TGroupingXML : public TSerialXML::Branch
{
public:
    explicit TGroupingXML(TSerialXML::Branch* parent = nullptr) : Branch("Grouping", parent) {}
    TGroupingXML(const char*, TSerialXML::Branch* parent) : TGroupingXML(parent) {}

    TMoveToXML moveTo{this};
};
