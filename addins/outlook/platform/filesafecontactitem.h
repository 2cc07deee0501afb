#pragma once
#include "platform/mailitem.h"
#include "platform/safecontactitem.h"

#include <memory>

namespace wexmar {

// The stand-in's safe contact: the e-mail properties of the address set, read
// from the item it was given.
class FileSafeContactItem : public SafeContactItem
{
public:
    explicit FileSafeContactItem(std::shared_ptr<MailItem> item) : _item(std::move(item)) {}

    HResult Email(int n, Field field, std::u16string& value) override;

private:
    std::shared_ptr<MailItem> _item;
};

}
