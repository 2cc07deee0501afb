/*
 * Gathers contact ids in a list of limited capacity, which Send passes to the runtime as one
 * deletion request.
 */
#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// Ids of deleted contacts.
class DeletedContactsBatch : public BatchProcessor<TContactIdListXML>
{
public:
    DeletedContactsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
