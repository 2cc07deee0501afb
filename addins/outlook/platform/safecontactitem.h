#pragma once
#include "platform/mailtypes.h"

#include <string>

namespace wexmar {

// The safe view of a contact item that the mail client's security guard
// does not stop: each e-mail's address type, address and display name.
class SafeContactItem
{
public:
    enum Field { AddressType, Address, DisplayName };

    virtual ~SafeContactItem() = default;
    // E-mail n, 1 to 3; E_INVALIDARG_RESULT for others.
    virtual HResult Email(int n, Field field, std::u16string& value) = 0;
};

}
