#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Contacts folder. Its events are only logged so far:
// nothing reaches the runtime from here yet.
class ContactItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;

protected:
    void ItemAdded(const std::shared_ptr<MailItem>& item) override;
    void ItemChanged(const std::shared_ptr<MailItem>& item) override;
    void ItemRemoved() override;
};

}
