#pragma once
#include "platform/itemeventhub.h"
#include "platform/mailtypes.h"

#include <string>

namespace wexmar {

// Deleting an item of the stand-in's mailbox file as the mail client does:
// an item outside Deleted Items moves there under a new entry id (its folder
// hears of a removal, Deleted Items of a new item); one in Deleted Items is
// removed for good (Deleted Items hears of a removal).
class ItemDeletion
{
public:
    // The hub may be null (nobody hears of it). On the mail client's thread;
    // newEntryId is the moved item's id, "" when it was removed for good.
    static HResult Delete(const std::string& mailbox, const std::string& entryId, ItemEventHub* hub,
                          std::string& newEntryId);
};

}
