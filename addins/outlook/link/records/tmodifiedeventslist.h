/*
 * Nests lists two deep: each item carries its own events and UID, which keeps the appointments
 * apart.
 */
#pragma once
#include "link/records/tcalendarmodifiedevents.h"

namespace wexmar {

// "ModifiedEventsList" of "ModifiedEvents" records.
class TModifiedEventsList : public TSerialXML::List<TCalendarModifiedEvents>
{
public:
    explicit TModifiedEventsList(TSerialXML::Branch* parent = nullptr)
        : List("ModifiedEventsList", "ModifiedEvents", parent)
    {
    }
};

}
