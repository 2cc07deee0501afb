#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// New contacts of the synchronisation since a date.
class NewContactsBatch : public BatchProcessor<TContactList>
{
public:
    NewContactsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
