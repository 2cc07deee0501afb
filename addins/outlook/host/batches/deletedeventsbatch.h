/*
 * Gathers appointment UIDs in a list of limited capacity, which Send passes to the runtime as one
 * deletion request.
 */
#pragma once
#include "host/batches/batchprocessor.h"

namespace wexmar {

// UIDs of deleted appointments.
class DeletedEventsBatch : public BatchProcessor<TCalendarUIDListXML>
{
public:
    DeletedEventsBatch(int capacity, const TLoggerPtr& logger, TCliRuntimeAddin* client = nullptr)
        : BatchProcessor(capacity, logger, client)
    {
    }

protected:
    bool Send() override;
};

}
