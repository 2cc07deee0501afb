#pragma once
#include "platform/mailboxitem.h"
#include "platform/safeappointmentitem.h"

#include <memory>
#include <string>

namespace wexmar {

// The stand-in's safe appointment: its recipients are the item's, kept with
// it when it is saved. A text resolves when it is a name or an address of the
// mailbox's address book, or "Name<address>" with any address.
class FileSafeAppointmentItem : public SafeAppointmentItem
{
public:
    FileSafeAppointmentItem(const std::string& mailbox, std::shared_ptr<MailboxItem> item)
        : _mailbox(mailbox), _item(std::move(item))
    {
    }

    int AddRecipient(const std::string& text) override;
    bool ResolveRecipient(int index) override;
    void RemoveRecipient(int index) override;

private:
    const std::string _mailbox;
    std::shared_ptr<MailboxItem> _item;
};

// The current user's texts as the mailbox file holds them.
class FileSafeCurrentUser : public SafeCurrentUser
{
public:
    explicit FileSafeCurrentUser(const std::string& mailbox) : _mailbox(mailbox) {}
    std::u16string Text(int position) override;

private:
    const std::string _mailbox;
};

}
