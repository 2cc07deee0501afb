#pragma once
#include "platform/mailitem.h"

#include "log/tloggerptr.h"

#include <memory>
#include <string>

namespace wexmar {

class TCliRuntimeAddin;

// A short-lived wrapper of one item of the object model: the product id kept
// in its user property "ZorbelID", saving, and the bookkeeping of the
// earliest undelivered change around every request that carries the item.
// An item whose user property was written and not saved is saved when the
// wrapper goes. The client, when one is given, must outlive it.
class OutlookItem
{
public:
    explicit OutlookItem(std::shared_ptr<MailItem> item, TCliRuntimeAddin* client = nullptr);
    virtual ~OutlookItem();
    OutlookItem(const OutlookItem&) = delete;
    OutlookItem& operator=(const OutlookItem&) = delete;

    virtual bool Update(bool bulk) = 0;
    virtual bool Add(bool bulk) = 0;
    virtual bool IsRelevant(double date) = 0;
    // The entry id in lower case.
    virtual std::string GetItemUid();
    virtual std::string GetEntryId() = 0;

    std::string GetUserProperty();
    void SetZorbelID(const std::string& value);
    bool Save();
    bool IsModifiedSince(double time);
    bool IsCreatedSince(double time);
    void NoteModificationTime();
    void ClearModificationTime();
    void ClearDirty() { _dirty = false; }

protected:
    TCliRuntimeAddin& client();

    bool _dirty = false;
    std::shared_ptr<MailItem> _item;
    TLoggerPtr _logger;

private:
    TCliRuntimeAddin* _client;
};

}
