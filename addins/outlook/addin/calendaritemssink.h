#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Calendar folder: an appointment the user made (or
// has not answered) is sent as new, one answered as changed; a change is
// sent except while the initial load runs.
class CalendarItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;

    // The object model's response states.
    enum Response { None = 0, Organized = 1, Tentative = 2, Accepted = 3, Declined = 4, NotResponded = 5 };

protected:
    void ItemAdded(const std::shared_ptr<MailItem>& item) override;
    void ItemChanged(const std::shared_ptr<MailItem>& item) override;

private:
    // None when the item does not say.
    static int ResponseStatus(MailItem& item);
};

}
