/*
 * Recipients are added as plain text, then resolved in place against the mailbox's address list or
 * as a one-off address. The changes stay in the shared item until it is saved.
 */
#include "platform/filesafeappointmentitem.h"

#include "platform/mailboxfile.h"
#include "platform/textcodec.h"

#include <strings.h>

namespace wexmar {

int FileSafeAppointmentItem::AddRecipient(const std::string& text)
{
    // The text waits in the name field, unresolved. The count returned is the new entry's index,
    // starting at 1.
    _item->recipients.push_back({text, std::string(), false});
    return static_cast<int>(_item->recipients.size());
}

bool FileSafeAppointmentItem::ResolveRecipient(int index)
{
    MailboxFile file;
    if (index < 1 || static_cast<size_t>(index) > _item->recipients.size() || !file.load(_mailbox))
        return false;
    MailboxItem::Recipient& r = _item->recipients[index - 1];
    // Name and address are compared without regard to case, and the first match wins and replaces
    // the typed text.
    for (const auto& entry : file.addressList)
        if (::strcasecmp(entry.first.c_str(), r.name.c_str()) == 0 ||
            ::strcasecmp(entry.second.c_str(), r.name.c_str()) == 0) {
            r = {entry.first, entry.second, true};
            return true;
        }
    // A one-off address: "Name<address>".
    const size_t open = r.name.find('<');
    // At least one character must stand between the brackets: "Ann<>" has 5 characters, fewer than
    // 3 + 3, and fails.
    if (open == std::string::npos || r.name.size() < open + 3 || r.name.back() != '>')
        return false;
    // The address is cut out before the name is shortened, since both come from r.name. For
    // "Ann<xyz>", open is 3 and 8 - 3 - 2 = 3 characters are taken.
    r.address = r.name.substr(open + 1, r.name.size() - open - 2);
    r.name = r.name.substr(0, open);
    r.resolved = true;
    return true;
}

void FileSafeAppointmentItem::RemoveRecipient(int index)
{
    if (index >= 1 && static_cast<size_t>(index) <= _item->recipients.size())
        _item->recipients.erase(_item->recipients.begin() + (index - 1));
}

std::u16string FileSafeCurrentUser::Text(int position)
{
    MailboxFile file;
    std::u16string text;
    if (!file.load(_mailbox) || (position != 11 && position != 19) ||
        !TextCodec::utf8ToUtf16(position == 11 ? file.currentUser11 : file.currentUser19, text))
        text.clear();
    return text;
}

}
