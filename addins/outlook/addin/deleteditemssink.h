#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Deleted Items folder: a contact or appointment
// arriving there is deleted at the runtime; the add-in's own marker mail is
// removed for good.
class DeletedItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;

    // The subject of the mail the add-in leaves behind; letter case counts.
    static constexpr const char* kMarkerSubject = "4C459CB4-E45C-4995-A59D-1957ACC38962";

protected:
    void ItemAdded(const std::shared_ptr<MailItem>& item) override;
};

}
