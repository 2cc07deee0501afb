#pragma once
#include "platform/mailtypes.h"

#include <string>

namespace wexmar {

// A mail message of the object model: its subject and its recipients.
// Changes stay with the item until it is saved.
class MessageItem
{
public:
    virtual ~MessageItem() = default;
    // UTF-8.
    virtual std::string Subject() = 0;
    virtual HResult SetSubject(const std::string& subject) = 0;
    virtual int RecipientCount() = 0;
    // The address of the recipient at index, counted from 1; "" outside.
    virtual std::string RecipientAddress(int index) = 0;
};

}
