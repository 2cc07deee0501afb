/*
 * Each query loads the mailbox file by its path and picks out what was asked for, while the clock
 * is built once, in the constructor.
 */
#include "platform/filemailclient.h"

#include "platform/fileappointment.h"
#include "platform/mailboxfile.h"

namespace wexmar {

FileMailClient::FileMailClient(const std::string& path) : _path(path)
{
    MailboxFile file;
    file.load(_path);
    _clock = std::make_unique<StandInClock>(file.nowUtc, file.hasZone, file.zone);
}

std::shared_ptr<AppointmentItem> FileMailClient::appointment(const std::string& entryId)
{
    MailboxFile file;
    if (!file.load(_path))
        return nullptr;
    std::shared_ptr<MailboxItem> item = file.find(entryId);
    if (!item)
        return nullptr;
    // Its own copy: it changes the item until it saves it.
    return std::make_shared<FileAppointment>(_path, std::make_shared<MailboxItem>(*item), *_clock);
}

std::vector<std::string> FileMailClient::appointmentIds()
{
    MailboxFile file;
    std::vector<std::string> ids;
    // Only items in folder 9 are listed, whereas appointment() looks an id up without checking its
    // folder. A failed load gives an empty list, just like a folder without appointments.
    if (file.load(_path))
        for (const auto& item : file.items)
            if (item->folder == 9)
                ids.push_back(item->entryId);
    return ids;
}

std::string FileMailClient::profileId()
{
    MailboxFile file;
    // An empty id also stands for a failed load.
    return file.load(_path) ? file.profileId : std::string();
}

}
