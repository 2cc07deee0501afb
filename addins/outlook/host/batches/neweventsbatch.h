#pragma once
#include "host/batches/eventlist.h"
#include "host/batches/batchprocessor.h"

namespace wexmar {

// New appointments of the audit and of the synchronisation since a date.
class NewEventsBatch : public BatchProcessor<EventList>
{
public:
    NewEventsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
