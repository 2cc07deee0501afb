#pragma once
#include "xml/tpagingxml.h"
#include "xml/tserialxml_branch.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"

// The sort name; "" and an ERROR line on "Zorbel.Error" for other values.
const char* GetSortTypeString(int value);

// "QuerySpaces": the spaces of a date window, sorted and paged.
class TSpaceQueryXML : public TSerialXML::Branch
{
public:
    enum SortType { CREATED_TIME = 0, STATUS = 1, INVITE_TIME = 2 };
    static constexpr int SORT_TYPE_COUNT = 3;

    explicit TSpaceQueryXML(TSerialXML::Branch* parent = nullptr) : Branch("QuerySpaces", parent) {}
    TSpaceQueryXML(const char*, TSerialXML::Branch* parent) : TSpaceQueryXML(parent) {}

    TSerialXML::DateAndTime fromDate{"FromDate", this, TTimestamp::SECONDS};
    TSerialXML::DateAndTime toDate{"ToDate", this, TTimestamp::SECONDS};
    TSerialXML::Enum<SortType> sortBy{"SortBy", GetSortTypeString, SORT_TYPE_COUNT, this};
    TPagingXML paging{this};
};
