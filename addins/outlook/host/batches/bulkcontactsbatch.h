#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// The initial load's contacts, with its progress: the walk's total and the items offered so far.
class BulkContactsBatch : public BatchProcessor<TContactList>
{
public:
    BulkContactsBatch(int capacity, const TLoggerPtr& logger, int total, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client), _total(total)
    {
    }

protected:
    bool Send() override;

private:
    const int _total;
};

}
