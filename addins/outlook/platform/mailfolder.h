#pragma once
#include "platform/contentstable.h"
#include "platform/itemcollection.h"
#include "platform/propertyobject.h"

#include <memory>

namespace wexmar {

// A default folder of the mail client's session.
class MailFolder
{
public:
    enum Number { DeletedItems = 3, Calendar = 9, Contacts = 10 };

    virtual ~MailFolder() = default;
    virtual int FolderNumber() const = 0;
    virtual std::shared_ptr<ContentsTable> GetContentsTable() = 0;
    virtual std::shared_ptr<ItemCollection> Items() = 0;
    // The folder's own properties, where the store's named properties are
    // mapped to tags.
    virtual PropertyObject& Properties() = 0;
};

}
