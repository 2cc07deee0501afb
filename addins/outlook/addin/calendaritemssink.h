#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Calendar folder.
class CalendarItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;
};

}
