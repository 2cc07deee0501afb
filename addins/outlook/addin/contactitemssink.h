#pragma once
#include "addin/zbitemswrapper.h"

namespace wexmar {

// The sink of the default Contacts folder.
class ContactItemsSink : public ZBItemsWrapper
{
public:
    using ZBItemsWrapper::ZBItemsWrapper;
};

}
