/*
 * Wraps a mail item so that its callers can tag, save and date it. SetZorbelID writes the property
 * and raises _dirty, Save lowers the flag once the item is stored, and the destructor saves
 * whatever is still marked. Modification times pass from the item to the client.
 */
#include "data/outlookitem.h"

#include "data/itemlink.h"
#include "platform/propertysets.h"

#include <algorithm>
#include <cctype>

namespace wexmar {

OutlookItem::OutlookItem(std::shared_ptr<MailItem> item, TCliRuntimeAddin* client)
    : _item(std::move(item)), _logger(getLogger("addin.itm")), _client(client)
{
}

OutlookItem::~OutlookItem()
{
    if (_dirty)
        Save();
}

TCliRuntimeAddin& OutlookItem::client()
{
    return RuntimeClient(_client);
}

std::string OutlookItem::GetItemUid()
{
    std::string uid = GetEntryId();
    std::transform(uid.begin(), uid.end(), uid.begin(), [](unsigned char c) { return std::tolower(c); });
    return uid;
}

std::string OutlookItem::GetUserProperty()
{
    return _item->UserProperty(PropertySets::kZorbelID);
}

void OutlookItem::SetZorbelID(const std::string& value)
{
    _item->SetUserProperty(PropertySets::kZorbelID, value);
    _dirty = true;
}

bool OutlookItem::Save()
{
    // A failed save leaves _dirty set, so the destructor tries once more.
    const HResult result = _item->Save();
    if (result != S_OK_RESULT) {
        LOG4CXX_ERROR(_logger, "Failed to save() item, error code " << result);
        return false;
    }
    _dirty = false;
    return true;
}

bool OutlookItem::IsModifiedSince(double time)
{
    // Strictly later: an item changed exactly at the given time does not count.
    return _item->LastModificationTime() > time || IsCreatedSince(time);
}

bool OutlookItem::IsCreatedSince(double time)
{
    return _item->CreationTime() > time;
}

void OutlookItem::NoteModificationTime()
{
    // 0 would clear the time another item left.
    const double time = _item->LastModificationTime();
    if (time != 0)
        client().setItemLastModTime(time);
}

void OutlookItem::ClearModificationTime()
{
    // A client that is out of sync keeps the time it has noted.
    if (!client().isOutOfSync())
        client().setItemLastModTime(0);
}

}
