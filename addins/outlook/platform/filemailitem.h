#pragma once
#include "platform/fileappointment.h"
#include "platform/filemessage.h"
#include "platform/itemeventhub.h"
#include "platform/mailitem.h"
#include "platform/standinclock.h"

#include <memory>
#include <string>

namespace wexmar {

// An item of the stand-in's mailbox in the object model; its properties are
// those of the file's item (FileAppointment serves every kind of item).
class FileMailItem : public MailItem
{
public:
    // The hub, when given, hears of the item's deletion and must outlive it.
    FileMailItem(const std::string& mailbox, std::shared_ptr<MailboxItem> item, ItemEventHub* hub = nullptr);

    std::string EntryID() override { return _item->entryId; }
    int ItemType() override;
    PropertyObject& Properties() override { return *_message; }
    std::string UserProperty(const std::string& name) override { return _message->userProperty(name); }
    HResult SetUserProperty(const std::string& name, const std::string& value) override
    {
        return _message->setUserProperty(name, value);
    }
    HResult Save() override { return _message->save(); }
    // The stand-in has no windows: the item is recorded as shown, as it is now.
    HResult Display() override;
    double LastModificationTime() override { return localDate(PR_LAST_MODIFICATION_TIME); }
    double CreationTime() override { return localDate(PR_CREATION_TIME); }
    AppointmentItem* AsAppointment() override;
    MessageItem* AsMail() override;
    HResult Delete() override;
    // The item of the file, changed in place until saved.
    const std::shared_ptr<MailboxItem>& mailboxItem() const { return _item; }

private:
    double localDate(uint32_t tag);

    std::shared_ptr<MailboxItem> _item;
    std::unique_ptr<StandInClock> _clock;
    std::unique_ptr<FileAppointment> _message;
    const std::string _mailbox;
    ItemEventHub* _hub;
    std::unique_ptr<FileMessage> _mail;
};

}
