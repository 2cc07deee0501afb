#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// Changed contacts of the synchronisation since a date.
class ModifiedContactsBatch : public BatchProcessor<TContactList>
{
public:
    ModifiedContactsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
