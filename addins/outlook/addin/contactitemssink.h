#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Contacts folder: a new contact is sent as new, a
// changed one as changed, except while the initial load runs.
class ContactItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;

protected:
    void ItemAdded(const std::shared_ptr<MailItem>& item) override;
    void ItemChanged(const std::shared_ptr<MailItem>& item) override;
};

}
