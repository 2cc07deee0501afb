#include "platform/itemdeletion.h"

#include "platform/filemailitem.h"
#include "platform/mailboxfile.h"
#include "platform/mailfolder.h"

#include <algorithm>

namespace wexmar {

namespace {
std::vector<uint8_t> bytesOf(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}
}

HResult ItemDeletion::Delete(const std::string& mailbox, const std::string& entryId, ItemEventHub* hub,
                             std::string& newEntryId)
{
    newEntryId.clear();
    MailboxFile file;
    if (entryId.empty() || !file.load(mailbox))
        return E_FAIL_RESULT;
    const std::shared_ptr<MailboxItem> item = file.find(entryId);
    if (!item)
        return NOT_FOUND_RESULT;
    const int from = item->folder;
    if (from == MailFolder::DeletedItems) {
        file.items.erase(std::find(file.items.begin(), file.items.end(), item));
    } else {
        item->entryId = file.newEntryId();
        item->folder = MailFolder::DeletedItems;
        const auto id = item->props.find(PR_ENTRYID);
        if (id != item->props.end())
            id->second.bytes = bytesOf(item->entryId);
    }
    if (!file.store(mailbox))
        return E_FAIL_RESULT;
    if (from != MailFolder::DeletedItems)
        newEntryId = item->entryId;
    if (hub) {
        hub->fire(from, ItemEventHub::Removed, nullptr);
        if (from != MailFolder::DeletedItems)
            hub->fire(MailFolder::DeletedItems, ItemEventHub::Added,
                      std::make_shared<FileMailItem>(mailbox, item, hub));
    }
    return S_OK_RESULT;
}

}
