/*
 * Holds one private copy of a mailbox item and hands the same copy to the property object and the
 * mail view, so that a change made through one is seen through the other. Saving goes through the
 * property object; displaying and deleting work on the mailbox by its path.
 */
#include "platform/filemailitem.h"

#include "platform/datemath.h"
#include "platform/itemdeletion.h"
#include "platform/itemmover.h"
#include "platform/mailboxcache.h"
#include "platform/mailboxfile.h"
#include "platform/mailfolder.h"

namespace wexmar {

FileMailItem::FileMailItem(const std::string& mailbox, std::shared_ptr<MailboxItem> item, ItemEventHub* hub)
    // Its own copy, changed until saved: the file's is shared with loads.
    : _item(item ? std::make_shared<MailboxItem>(*item) : nullptr), _mailbox(mailbox), _hub(hub)
{
    MailboxCache::peek(mailbox, [&](const MailboxFile& file) {
        _clock = std::make_unique<StandInClock>(file.nowUtc, file.hasZone, file.zone);
    });
    // With no clock from the cache, one at time 0 with a default zone is used, because the next
    // line dereferences _clock.
    if (!_clock)
        _clock = std::make_unique<StandInClock>(0, false, TimeZoneInfo());
    _message = std::make_unique<FileAppointment>(mailbox, _item, *_clock, false, hub);
}

int FileMailItem::ItemType()
{
    return ItemMover::kindOf(*_item);
}

HResult FileMailItem::Display()
{
    MailboxFile file;
    if (!file.load(_mailbox))
        return E_FAIL_RESULT;
    // A copy is recorded, so later changes to this object do not alter what was shown.
    file.displayed.push_back(std::make_shared<MailboxItem>(*_item));
    return file.store(_mailbox) ? S_OK_RESULT : E_FAIL_RESULT;
}

AppointmentItem* FileMailItem::AsAppointment()
{
    return ItemType() == Appointment ? _message.get() : nullptr;
}

MessageItem* FileMailItem::AsMail()
{
    if (ItemType() != Mail)
        return nullptr;
    // Made on first use and kept, so repeated calls return the same pointer, which this item owns.
    if (!_mail)
        _mail = std::make_unique<FileMessage>(_item);
    return _mail.get();
}

HResult FileMailItem::Delete()
{
    std::string moved;
    const HResult result = ItemDeletion::Delete(_mailbox, _item->entryId, _hub, moved);
    // Moved, the object follows its item; removed for good, a later save
    // finds nothing to save.
    if (result == S_OK_RESULT && !moved.empty()) {
        _item->entryId = moved;
        _item->folder = MailFolder::DeletedItems;
    }
    return result;
}

double FileMailItem::localDate(uint32_t tag)
{
    PropValue value;
    // A missing date and a stored zero both come back as 0.
    if (_message->getProp(tag, value) != S_OK_RESULT || value.number == 0)
        return 0;
    return DateMath::oleFromSeconds(
        _clock->utcToLocal(DateMath::secondsFromFileTime(static_cast<FileTime>(value.number))));
}

}
