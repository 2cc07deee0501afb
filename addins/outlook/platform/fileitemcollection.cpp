/*
 * Find loads the mailbox once and keeps the folder's matching items; FindNext then walks that kept
 * list without loading again to search. Items handed out, found or new, get the hub's address.
 */
#include "platform/fileitemcollection.h"

#include "platform/filemailitem.h"
#include "platform/mailboxfile.h"
#include "platform/standinclock.h"

namespace wexmar {

std::shared_ptr<MailItem> FileItemCollection::Find(const std::string& filter)
{
    // Cleared before anything can fail, so after a failed load or an unparsable filter FindNext
    // returns null, not an item of the previous search.
    _found.clear();
    _next = 0;
    MailboxFile file;
    if (!file.load(_mailbox))
        return nullptr;
    StandInClock clock(file.nowUtc, file.hasZone, file.zone);
    ItemFilter parsed;
    if (!parsed.parse(filter, clock))
        return nullptr;
    for (const auto& item : file.items)
        if (item->folder == _folder && parsed.matches(*item))
            _found.push_back(item);
    return FindNext();
}

std::shared_ptr<MailItem> FileItemCollection::FindNext()
{
    if (_next >= _found.size())
        return nullptr;
    return std::make_shared<FileMailItem>(_mailbox, _found[_next++], &_hub);
}

std::shared_ptr<MailItem> FileItemCollection::Add()
{
    auto item = std::make_shared<MailboxItem>();
    item->folder = _folder;
    return std::make_shared<FileMailItem>(_mailbox, item, &_hub);
}

int FileItemCollection::Advise(Events events)
{
    // A return of 0 means that nothing was registered with the hub.
    MailboxFile file;
    if (!file.load(_mailbox) || file.failAdvise)
        return 0;
    return _hub.advise(_folder, std::move(events));
}

}
