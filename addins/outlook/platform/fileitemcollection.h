#pragma once
#include "platform/itemcollection.h"
#include "platform/itemeventhub.h"
#include "platform/itemfilter.h"

#include <string>
#include <vector>

namespace wexmar {

// A default folder's items in the stand-in: a Find reads the file and keeps
// the matching items for FindNext. The hub must outlive the collection.
class FileItemCollection : public ItemCollection
{
public:
    FileItemCollection(const std::string& mailbox, int folder, ItemEventHub& hub)
        : _mailbox(mailbox), _folder(folder), _hub(hub)
    {
    }

    std::shared_ptr<MailItem> Find(const std::string& filter) override;
    std::shared_ptr<MailItem> FindNext() override;
    std::shared_ptr<MailItem> Add() override;
    // Fails while the mailbox says advises fail.
    int Advise(Events events) override;
    void Unadvise(int cookie) override { _hub.unadvise(cookie); }

private:
    const std::string _mailbox;
    const int _folder;
    ItemEventHub& _hub;
    std::vector<std::shared_ptr<MailboxItem>> _found;
    size_t _next = 0;
};

}
