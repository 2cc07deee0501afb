#include "platform/filemailitem.h"

#include "platform/datemath.h"
#include "platform/mailboxfile.h"
#include "platform/mailfolder.h"

namespace wexmar {

FileMailItem::FileMailItem(const std::string& mailbox, std::shared_ptr<MailboxItem> item) : _item(std::move(item))
{
    MailboxFile file;
    file.load(mailbox);
    _clock = std::make_unique<StandInClock>(file.nowUtc, file.hasZone, file.zone);
    _message = std::make_unique<FileAppointment>(mailbox, _item, *_clock);
}

int FileMailItem::ItemType()
{
    return _item->folder == MailFolder::Contacts ? Contact : Appointment;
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
