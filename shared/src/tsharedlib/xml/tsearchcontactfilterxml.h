/*
 * Narrows, sorts and pages a contact search through four child fields.
 */
#pragma once
#include "xml/tpagingxml.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_enum.h"

// "Filters": a contact search.
class TSearchContactFilterXML : public TSerialXML::Branch
{
public:
    enum SortType { DEFAULT = 0, NAME = 1, STATUS = 2 };
    // Must stay one above the highest SortType: the field tries the names of 0 to 2 and holds 3
    // for no match.
    static const int SORT_TYPE_COUNT = 3;
    // "Default", "Name", "Status"; "" for any other value.
    static const char* ContactSortTypeString(int value);

    explicit TSearchContactFilterXML(TSerialXML::Branch* parent = nullptr) : Branch("Filters", parent) {}
    TSearchContactFilterXML(const char*, TSerialXML::Branch* parent) : TSearchContactFilterXML(parent) {}

    TSerialXML::String groupID{"GroupID", this};
    TSerialXML::String nameFilter{"NameFilter", this};
    // An unknown text is thus held as 3 and written back as an empty element.
    TSerialXML::Enum<SortType> sortBy{"SortBy", ContactSortTypeString, SORT_TYPE_COUNT, this};
    TPagingXML paging{this};
};
