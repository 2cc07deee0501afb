#include "platform/filemailitem.h"

#include "platform/datemath.h"
#include "platform/itemmover.h"
#include "platform/mailboxfile.h"
#include "platform/mailfolder.h"

namespace wexmar {

FileMailItem::FileMailItem(const std::string& mailbox, std::shared_ptr<MailboxItem> item)
    : _item(std::move(item)), _mailbox(mailbox)
{
    MailboxFile file;
    file.load(mailbox);
    _clock = std::make_unique<StandInClock>(file.nowUtc, file.hasZone, file.zone);
    _message = std::make_unique<FileAppointment>(mailbox, _item, *_clock);
}

int FileMailItem::ItemType()
{
    return ItemMover::kindOf(*_item);
}

HResult FileMailItem::Delete()
{
    MailboxFile file;
    std::string moved;
    if (!file.load(_mailbox) || !ItemMover::deleteItem(file, _item->entryId, moved) || !file.store(_mailbox))
        return E_FAIL_RESULT;
    if (!moved.empty()) {
        _item->folder = MailFolder::DeletedItems;
        _item->entryId = moved;
    }
    return S_OK_RESULT;
}

HResult FileMailItem::Display()
{
    MailboxFile file;
    if (!file.load(_mailbox))
        return E_FAIL_RESULT;
    file.displayed.push_back(std::make_shared<MailboxItem>(*_item));
    return file.store(_mailbox) ? S_OK_RESULT : E_FAIL_RESULT;
}

AppointmentItem* FileMailItem::AsAppointment()
{
    return ItemType() == Appointment ? _message.get() : nullptr;
}

double FileMailItem::localDate(uint32_t tag)
{
    PropValue value;
    if (_message->getProp(tag, value) != S_OK_RESULT || value.number == 0)
        return 0;
    return DateMath::oleFromSeconds(
        _clock->utcToLocal(DateMath::secondsFromFileTime(static_cast<FileTime>(value.number))));
}

}
