#pragma once
#include "platform/mailclient.h"
#include "platform/memoryclipboard.h"
#include "platform/standinclock.h"

#include <memory>
#include <string>

namespace wexmar {

// The stand-in of the mail client: one XML mailbox file (MailboxDriver
// writes it for tests). Items are read from the file when asked for; the
// clock and zone are those of the file when the client was made.
class FileMailClient : public MailClient
{
public:
    explicit FileMailClient(const std::string& path);

    std::shared_ptr<AppointmentItem> appointment(const std::string& entryId) override;
    std::vector<std::string> appointmentIds() override;
    std::string profileId() override;
    Clipboard& clipboard() override { return _clipboard; }
    HostClock& clock() override { return *_clock; }

private:
    std::string _path;
    std::unique_ptr<StandInClock> _clock;
    MemoryClipboard _clipboard;
};

}
