/*
 * Deletes one item in the mailbox file and then tells the followers of the folders involved.
 * ItemMover makes the change in a loaded copy, and events are fired only once that copy is stored,
 * so a follower that reads the mailbox finds the new state.
 */
#include "platform/itemdeletion.h"

#include "platform/filemailitem.h"
#include "platform/itemmover.h"
#include "platform/mailboxfile.h"
#include "platform/mailfolder.h"

namespace wexmar {

HResult ItemDeletion::Delete(const std::string& mailbox, const std::string& entryId, ItemEventHub* hub,
                             std::string& newEntryId)
{
    // Cleared before entryId is read, so the caller must not pass one string for both.
    newEntryId.clear();
    MailboxFile file;
    if (entryId.empty() || !file.load(mailbox))
        return E_FAIL_RESULT;
    const std::shared_ptr<MailboxItem> item = file.find(entryId);
    if (!item)
        return NOT_FOUND_RESULT;
    // The folder is noted before the deletion, since the removal event belongs to the folder the
    // item leaves.
    const int from = item->folder;
    std::string moved;
    if (!ItemMover::deleteItem(file, entryId, moved))
        return NOT_FOUND_RESULT;
    if (!file.store(mailbox))
        return E_FAIL_RESULT;
    newEntryId = moved;
    if (hub) {
        hub->fire(from, ItemEventHub::Removed, nullptr);
        if (from != MailFolder::DeletedItems)
            hub->fire(MailFolder::DeletedItems, ItemEventHub::Added,
                      std::make_shared<FileMailItem>(mailbox, file.find(moved), hub));
    }
    return S_OK_RESULT;
}

}
