#pragma once
#include "xml/tserialxml_enum.h"

// Where a space (a meeting proposal) stands.
enum TSpaceStatus {
    SPACE_CREATED = 0,
    SPACE_PARTIAL = 1,
    SPACE_RESPONDED = 2,
    SPACE_BOOKED = 3,
    SPACE_PROBLEM = 4,
    SPACE_TOTAL_CONFLICT = 5,
    SPACE_CANCELLED = 6
};
const int SPACE_STATUS_COUNT = 7;

// The status name; "" and an ERROR line on "Zorbel.Error" for other values.
const char* SpaceStatusString(int value);

// "Status" of a space.
class TSpaceStatusField : public TSerialXML::Enum<TSpaceStatus>
{
public:
    explicit TSpaceStatusField(TSerialXML::Branch* parent = nullptr)
        : Enum("Status", SpaceStatusString, SPACE_STATUS_COUNT, parent)
    {
    }
    TSpaceStatusField(const TSpaceStatusField&) = default;
    TSpaceStatusField& operator=(const TSpaceStatusField& other)
    {
        set(other.get());
        return *this;
    }
    using Enum::operator=;
};
