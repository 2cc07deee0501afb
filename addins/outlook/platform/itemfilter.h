#pragma once
#include "platform/hostclock.h"
#include "platform/mailboxitem.h"

#include <string>

namespace wexmar {

// One of the two filter forms the add-in gives a folder's items: an item's
// user property "ZorbelID" equal to a text (quoted, a quote in it doubled), or items modified or created at
// or after a local time.
class ItemFilter
{
public:
    // False when the text has neither form.
    bool parse(const std::string& text, HostClock& clock);
    bool matches(const MailboxItem& item) const;

    // "5 Jan 2007 3:04PM" -> seconds since 1970 as local time; false when it does not read.
    static bool parseLocalDate(const std::string& text, int64_t& local);

private:
    bool _byId = false;
    std::string _id;
    int64_t _sinceUtc = 0;
};

}
