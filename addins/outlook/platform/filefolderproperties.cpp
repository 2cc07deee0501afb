/*
 * Both lookups turn the set and the number or string into one key, which MailboxFile then resolves
 * for this mailbox.
 */
#include "platform/filefolderproperties.h"

#include "platform/mailboxfile.h"

namespace wexmar {

HResult FileFolderProperties::namedTag(const PropertySet& set, uint32_t number, bool create, uint32_t& tag)
{
    return MailboxFile::namedTag(_mailbox, MailboxFile::nameKey(set, number), create, tag);
}

HResult FileFolderProperties::namedTag(const PropertySet& set, const std::string& name, bool create, uint32_t& tag)
{
    return MailboxFile::namedTag(_mailbox, MailboxFile::nameKey(set, name), create, tag);
}

}
