#pragma once
#include "platform/commandbars.h"
#include "platform/eventsource.h"
#include "platform/mailitem.h"

#include <memory>

namespace wexmar {

// A folder view of the mail client, with its command bars; its events by
// dispatch id.
class Explorer : public EventSource
{
public:
    enum Event {
        Activate = 0xF001,
        FolderSwitch = 0xF002,
        BeforeFolderSwitch = 0xF003,
        ViewSwitch = 0xF004,
        BeforeViewSwitch = 0xF005,
        Deactivate = 0xF006,
        SelectionChange = 0xF007,
        Close = 0xF008,
    };

    virtual HResult GetCommandBars(std::shared_ptr<CommandBars>& bars) = 0;
    // Brings the window to the front, so that a window opened next opens in
    // front of it.
    virtual HResult ActivateWindow() = 0;
};

// The window of one item, with its command bars; its events by dispatch id.
class Inspector : public EventSource
{
public:
    enum Event { Activate = 0xF001, Deactivate = 0xF006, Close = 0xF008 };

    virtual HResult GetCommandBars(std::shared_ptr<CommandBars>& bars) = 0;
    // The item the window shows.
    virtual HResult CurrentItem(std::shared_ptr<MailItem>& item) = 0;
};

}
