#pragma once
#include "platform/appointmentitem.h"
#include "platform/mailtypes.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// One item of the stand-in's mailbox: a bag of typed properties, user
// properties, and for a recurring appointment its pattern kept as fields
// with its exceptions, a changed occurrence being an item of its own.
struct MailboxItem
{
    struct Exception
    {
        double originalDate = 0;
        bool deleted = false;
        std::shared_ptr<MailboxItem> changed;
    };

    struct Recipient
    {
        std::string name, address;  // as typed until resolved
        bool resolved = false;
    };

    std::string entryId;  // upper-case hexadecimal
    int folder = 9;       // the default folder's number: 9 calendar, 10 contacts, 3 deleted items
    std::map<uint32_t, PropValue> props;
    std::map<std::string, std::string> userProps;
    std::vector<Recipient> recipients;
    bool hasPattern = false;
    RecurrencePattern pattern;  // its exceptions are not used
    // The blob's end type of a pattern without end: 0x2023, or the other
    // value the format allows, 0xFFFFFFFF.
    uint32_t noEndType = 0x2023;
    std::vector<Exception> exceptions;
};

}
