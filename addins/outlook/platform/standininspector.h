/*
 * Adds a mail item to the common window of bars and events; the inspector shares ownership of the
 * item and hands it out through CurrentItem.
 */
#pragma once
#include "platform/standinwindow.h"

#include <memory>

namespace wexmar {

// The stand-in's window of one item.
class StandInInspector : public StandInWindow<Inspector>
{
public:
    StandInInspector(std::shared_ptr<StandInCommandBars> bars, std::shared_ptr<MailItem> item)
        : StandInWindow<Inspector>(std::move(bars)), _item(std::move(item))
    {
    }

    // Fails without an item.
    HResult CurrentItem(std::shared_ptr<MailItem>& item) override
    {
        // Assigned also on failure, so the caller's old pointer is cleared.
        item = _item;
        return _item ? S_OK_RESULT : E_FAIL_RESULT;
    }

private:
    std::shared_ptr<MailItem> _item;
};

}
