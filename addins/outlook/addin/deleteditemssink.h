#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Deleted Items folder.
class DeletedItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;
};

}
