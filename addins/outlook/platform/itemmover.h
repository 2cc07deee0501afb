#pragma once
#include "platform/mailboxfile.h"

#include <string>

namespace wexmar {

// Deleting an item of the stand-in's mailbox as the mail client does: an
// item leaves its folder for Deleted Items under a new entry id, keeping its
// kind; an item already there is removed for good.
class ItemMover
{
public:
    // The object model's type of the item (MailItem::Type): its message
    // class, else the folder it lies in.
    static int kindOf(const MailboxItem& item);
    // False when the file holds no such item; newId is "" when the item was
    // removed for good.
    static bool deleteItem(MailboxFile& file, const std::string& entryId, std::string& newId);

private:
    static bool moveToDeletedItems(MailboxFile& file, MailboxItem& item, std::string& newId);
};

}
