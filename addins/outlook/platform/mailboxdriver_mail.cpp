// The driver's mail messages.
#include "platform/filemessage.h"
#include "platform/mailboxdriver.h"
#include "platform/mailboxfile.h"

namespace wexmar {

std::string MailboxDriver::addMail(const std::string& subject, const std::vector<std::string>& recipients)
{
    MailboxFile file;
    if (!file.load(_path))
        return std::string();
    auto item = std::make_shared<MailboxItem>();
    item->entryId = file.newEntryId();
    item->folder = kInbox;
    PropValue value;
    value.tag = PR_MESSAGE_CLASS_W;
    value.text = FileMessage::kClass;
    item->props[value.tag] = value;
    value.tag = PR_SUBJECT_W;
    value.text = subject;
    item->props[value.tag] = value;
    for (const std::string& address : recipients)
        item->recipients.push_back({address, address, true});
    file.items.push_back(item);
    return file.store(_path) ? item->entryId : std::string();
}

}
