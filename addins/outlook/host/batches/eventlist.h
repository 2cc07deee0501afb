#pragma once
#include "client/tifruntimeaddin.h"

namespace wexmar {

// "Events" of "Event" records, the list the event batches collect.
class EventList : public TIfRuntimeAddin::Events
{
public:
    EventList() : TIfRuntimeAddin::Events("Events", "Event") {}
};

}
