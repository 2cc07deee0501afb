/*
 * Groups the events of an appointment with its UID. A new record writes both elements empty,
 * Events first, because output follows the declaration order.
 */
#pragma once
#include "link/records/tcalendarevent.h"

namespace wexmar {

// "ModifiedEvents": the new events of one changed appointment.
class TCalendarModifiedEvents : public TSerialXML::Branch
{
public:
    explicit TCalendarModifiedEvents(TSerialXML::Branch* parent = nullptr) : Branch("ModifiedEvents", parent) {}
    TCalendarModifiedEvents(const char*, TSerialXML::Branch* parent) : TCalendarModifiedEvents(parent) {}

    TSerialXML::List<TCalendarEvent> events{"Events", "Event", this};
    TSerialXML::String uid{"UID", this};
};

}
