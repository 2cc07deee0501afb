#pragma once
// Where the items of a space's joined rows go as they are merged: a record,
// or its JSON written without one. Each item is added once, in row order.
#include "database/tdatabase.h"

#include <libxml/tree.h>

#include <cstddef>

class TSpaceFieldPlan;

class TSpaceRowSink
{
public:
    virtual ~TSpaceRowSink() = default;
    virtual size_t participantCount() const = 0;
    // Appends the row's proposed slot.
    virtual void addOriginalTime(TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                 TDatabase::ResultSet& result) = 0;
    // Appends the row's participant with its response and its conflicts
    // ("ConflictTimes" element; null for none).
    virtual void addParticipant(TSpaceFieldPlan& participant, TSpaceFieldPlan& response,
                                const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                                xmlNodePtr conflicts) = 0;
    // Appends the row's response slot or comment to that participant's.
    virtual void addResponseTime(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                                 TDatabase::ResultSet& result) = 0;
    virtual void addComment(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                            TDatabase::ResultSet& result) = 0;
};
