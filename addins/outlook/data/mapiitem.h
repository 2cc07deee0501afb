#pragma once
#include "data/propertytagset.h"
#include "platform/contentstable.h"

#include "log/tloggerptr.h"

#include <string>

namespace wexmar {

// What every row of a folder's contents table gives: ids and times. Dates
// are automation dates, UTC.
class MAPIItem
{
public:
    MAPIItem(const TLoggerPtr& logger, const PropertyTagSet& tags) : _logger(logger), _tags(tags) {}
    virtual ~MAPIItem() = default;

    virtual HResult FromRow(const ContentsTable::Row& row);

    double GetCreationTime() const { return _creationTime; }
    const std::string& GetEntryId() const { return _entryId; }
    const std::string& GetInstanceKey() const { return _instanceKey; }
    double GetModificationTime() const { return _modificationTime; }
    const std::string& GetUniqueId() const { return _uniqueId; }
    bool IsNewerThan(double time) const { return _creationTime > time || _modificationTime > time; }
    bool IsCreatedAfter(double time) const { return _creationTime > time; }

    // The row's value of the tag; none, with a warning when warn is set.
    const PropValue* GetProperty(const ContentsTable::Row& row, uint32_t tag, bool warn, const std::string& name);

protected:
    double _creationTime = 0;
    std::string _entryId;  // lower-case hexadecimal
    std::string _instanceKey;
    double _modificationTime = 0;
    TLoggerPtr _logger;
    std::string _uniqueId;
    const PropertyTagSet& _tags;
};

}
