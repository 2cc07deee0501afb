#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// Changed appointments of the synchronisation since a date.
class ModifiedEventsBatch : public BatchProcessor<TModifiedEventsList>
{
public:
    ModifiedEventsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
