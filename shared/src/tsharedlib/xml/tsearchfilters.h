/*
 * Selects history entries by an ID and a row range, with a flag beside them.
 */
#pragma once
#include "xml/tpagingxml.h"
#include "xml/tserialxml_bool.h"
#include "xml/tserialxml_branch.h"

// "Filters": a history query.
class TSearchFilters : public TSerialXML::Branch
{
public:
    explicit TSearchFilters(TSerialXML::Branch* parent = nullptr) : Branch("Filters", parent) {}
    TSearchFilters(const char*, TSerialXML::Branch* parent) : TSearchFilters(parent) {}

    TSerialXML::String entryID{"EntryID", this};
    TPagingXML paging{this};
    // Only "True" and "true" set it; "1" reads as false.
    TSerialXML::Bool json{"JSON", this};
};
