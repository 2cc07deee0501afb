#pragma once
#include "platform/mailitem.h"

#include <functional>
#include <memory>
#include <string>

namespace wexmar {

// The items of a default folder in the object model: found by a filter,
// added, and followed through item events.
class ItemCollection
{
public:
    struct Events
    {
        std::function<void(std::shared_ptr<MailItem>)> added;
        std::function<void(std::shared_ptr<MailItem>)> changed;
        std::function<void()> removed;
    };

    virtual ~ItemCollection() = default;
    // The first item that matches; null when none does or the filter has
    // another form than "[ZorbelID]='<text>'" (a quote in the text doubled) or "( [LastModificationTime]
    // >= '<date>' ) Or ( [CreationTime] >= '<date>' )" (date as "5 Jan 2007
    // 3:04PM", local time).
    virtual std::shared_ptr<MailItem> Find(const std::string& filter) = 0;
    // The next item that matches the last Find's filter; null after the last.
    virtual std::shared_ptr<MailItem> FindNext() = 0;
    // A new item of the folder, kept when it is saved.
    virtual std::shared_ptr<MailItem> Add() = 0;
    // The cookie (above 0) ends the advice; a failure answers 0.
    virtual int Advise(Events events) = 0;
    virtual void Unadvise(int cookie) = 0;
};

}
