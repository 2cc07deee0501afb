/*
 * Works directly on the shared MailboxItem and never touches the file, so a new subject stays in
 * memory until the owning item is saved.
 */
#include "platform/filemessage.h"

namespace wexmar {

std::string FileMessage::Subject()
{
    const auto found = _item->props.find(PR_SUBJECT_W);
    return found == _item->props.end() ? std::string() : found->second.text;
}

HResult FileMessage::SetSubject(const std::string& subject)
{
    PropValue value;
    value.tag = PR_SUBJECT_W;
    value.text = subject;
    _item->props[value.tag] = value;
    return S_OK_RESULT;
}

std::string FileMessage::RecipientAddress(int index)
{
    // Indexes start at 1: with two recipients, 0 and 3 give an empty string.
    if (index < 1 || index > RecipientCount())
        return std::string();
    return _item->recipients[static_cast<size_t>(index - 1)].address;
}

}
