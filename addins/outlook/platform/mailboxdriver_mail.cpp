// The driver's mail messages.
#include "platform/filemessage.h"
#include "platform/mailboxdriver.h"
#include "platform/mailboxfile.h"

namespace wexmar {

// Works in two writes: addItem stores the item with its class and subject, then change adds the
// recipients to that stored item. Since change returns nothing, written is set inside the edit, so
// the id comes back just when the edit ran.
std::string MailboxDriver::addMail(const std::string& subject, const std::vector<std::string>& recipients)
{
    PropValue messageClass, subjectValue;
    messageClass.tag = PR_MESSAGE_CLASS_W;
    messageClass.text = FileMessage::kClass;
    subjectValue.tag = PR_SUBJECT_W;
    subjectValue.text = subject;
    const std::string id = addItem(kInbox, {messageClass, subjectValue});
    bool written = !id.empty();
    if (written && !recipients.empty()) {
        written = false;
        change([&](MailboxFile& file) {
            for (const std::string& address : recipients)
                file.edit(id)->recipients.push_back({address, address, true});
            written = true;
        });
    }
    return written ? id : std::string();
}

}
