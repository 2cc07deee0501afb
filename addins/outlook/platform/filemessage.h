#pragma once
#include "platform/mailboxitem.h"
#include "platform/messageitem.h"

#include <memory>

namespace wexmar {

// A mail message of the stand-in's mailbox: a view of the file's item that
// its FileMailItem saves.
class FileMessage : public MessageItem
{
public:
    // The message class of a mail message.
    static constexpr const char* kClass = "IPM.Note";

    explicit FileMessage(std::shared_ptr<MailboxItem> item) : _item(std::move(item)) {}

    std::string Subject() override;
    HResult SetSubject(const std::string& subject) override;
    int RecipientCount() override { return static_cast<int>(_item->recipients.size()); }
    std::string RecipientAddress(int index) override;

private:
    std::shared_ptr<MailboxItem> _item;
};

}
