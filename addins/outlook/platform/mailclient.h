#pragma once
#include "platform/appointmentitem.h"
#include "platform/clipboard.h"
#include "platform/hostclock.h"

#include <memory>
#include <string>
#include <vector>

namespace wexmar {

// The mail client as the add-in sees it: its calendar's items, the
// profile, the clipboard and the host's clock and zone. The clock and the
// clipboard live as long as the client.
class MailClient
{
public:
    virtual ~MailClient() = default;

    // The item with this entry id (hexadecimal, any case); none when missing.
    virtual std::shared_ptr<AppointmentItem> appointment(const std::string& entryId) = 0;
    virtual std::vector<std::string> appointmentIds() = 0;
    // The identity of the mail profile in use.
    virtual std::string profileId() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual HostClock& clock() = 0;
};

}
