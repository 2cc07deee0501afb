#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Deleted Items folder. Its events are only logged so far:
// nothing reaches the runtime from here yet.
class DeletedItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;

protected:
    void ItemAdded(const std::shared_ptr<MailItem>& item) override;
    void ItemChanged(const std::shared_ptr<MailItem>& item) override;
    void ItemRemoved() override;
};

}
