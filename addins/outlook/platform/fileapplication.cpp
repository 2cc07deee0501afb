/*
 * Answers the mail client's object model from a mailbox file, which is read again for the clock,
 * the offline state and each event, so changes to the file show at the next call. Events of saved
 * items take a detour: the hub hands them to a callback that posts them to the loop's window, and
 * FireItemEvent later looks the item up and tells the followers of its folder. Log-on sinks and
 * the explorer are shared under one mutex.
 */
#include "platform/fileapplication.h"

#include "platform/fileexplorer.h"
#include "platform/filemailfolder.h"
#include "platform/filemailitem.h"
#include "platform/filesafeappointmentitem.h"
#include "platform/filesafecontactitem.h"
#include "platform/mailboxcache.h"
#include "platform/mailboxfile.h"

#include <vector>

namespace wexmar {

FileApplication::FileApplication(const std::string& mailbox, UiLoop& loop)
    : _mailbox(mailbox), _loop(loop), _window(loop.createWindow())
{
    // The id and the kind are captured by value, as the message runs after the save that caused it
    // has returned.
    _itemEvents.deliverLater([this](const std::string& entryId, ItemEventHub::Kind kind) {
        _loop.postMessage(_window, [this, entryId, kind] { FireItemEvent(entryId, kind); });
    });
}

FileApplication::~FileApplication()
{
    // The callback uses this object and its window, so it is taken off the hub before the window
    // goes; the other order would let a late save post to a destroyed window.
    _itemEvents.deliverLater(nullptr);
    _loop.destroyWindow(_window);
}

int FileApplication::AdviseLogonComplete(Sink sink)
{
    MailboxFile file;
    // Cookies start at 1, so 0 is free to mean failure: no sink, an unreadable mailbox, or a file
    // that asks for advises to fail.
    if (!sink || !file.load(_mailbox) || file.failAdvise)
        return 0;
    std::lock_guard<std::mutex> guard(_mutex);
    const int cookie = _nextCookie++;
    _sinks[cookie] = std::move(sink);
    return cookie;
}

void FileApplication::Unadvise(int cookie)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _sinks.erase(cookie);
}

void FileApplication::FireLogonComplete()
{
    // The copy fixes who is called in this round: a sink that an earlier one unadvises meanwhile
    // is still called once. The map's order makes it the order of advising.
    std::vector<Sink> sinks;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        for (const auto& sink : _sinks)
            sinks.push_back(sink.second);
    }
    // Not under the lock: a sink may unadvise.
    for (const auto& sink : sinks)
        sink();
}

HostClock& FileApplication::Clock()
{
    MailboxFile file;
    // When the file cannot be read, the clock keeps its last setting. The same member is assigned
    // each time, so a reference handed out earlier shows the new time too.
    if (file.load(_mailbox))
        _clock = StandInClock(file.nowUtc, file.hasZone, file.zone);
    return _clock;
}

bool FileApplication::Offline()
{
    MailboxFile file;
    return file.load(_mailbox) && file.offline;
}

}

namespace wexmar {

HResult FileApplication::GetDefaultFolder(int number, std::shared_ptr<MailFolder>& folder)
{
    folder.reset();
    if (number != MailFolder::DeletedItems && number != MailFolder::Calendar && number != MailFolder::Contacts)
        return NOT_FOUND_RESULT;
    folder = std::make_shared<FileMailFolder>(_mailbox, number, _itemEvents);
    return S_OK_RESULT;
}

std::shared_ptr<MailItem> FileApplication::GetItemFromID(const std::string& entryId)
{
    std::shared_ptr<MailboxItem> item;
    // An unknown id and a mailbox that cannot be read both leave item null, and the caller gets
    // null.
    MailboxCache::peek(_mailbox, [&](const MailboxFile& file) { item = file.find(entryId); });
    return item ? std::make_shared<FileMailItem>(_mailbox, item, &_itemEvents) : nullptr;
}

std::shared_ptr<MailItem> FileApplication::CreateItem(int itemType)
{
    std::shared_ptr<MailFolder> folder;
    const int number = itemType == MailItem::Appointment ? MailFolder::Calendar
                       : itemType == MailItem::Contact   ? MailFolder::Contacts
                                                         : 0;
    if (number == 0 || GetDefaultFolder(number, folder) != S_OK_RESULT)
        return nullptr;
    return folder->Items()->Add();
}

std::shared_ptr<SafeContactItem> FileApplication::CreateSafeContactItem(std::shared_ptr<MailItem> item)
{
    return item ? std::make_shared<FileSafeContactItem>(std::move(item)) : nullptr;
}

std::shared_ptr<SafeAppointmentItem> FileApplication::CreateSafeAppointmentItem(std::shared_ptr<MailItem> item)
{
    // The cast also gives null for a null item, so one test covers both cases.
    auto* own = dynamic_cast<FileMailItem*>(item.get());
    return own ? std::make_shared<FileSafeAppointmentItem>(_mailbox, own->mailboxItem()) : nullptr;
}

std::shared_ptr<Explorer> FileApplication::ActiveExplorer()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _explorer;
}

void FileApplication::OpenExplorer()
{
    auto explorer = std::make_shared<FileExplorer>(_mailbox);
    std::lock_guard<std::mutex> guard(_mutex);
    _explorer = std::move(explorer);
}

std::shared_ptr<SafeCurrentUser> FileApplication::CreateSafeCurrentUser()
{
    return std::make_shared<FileSafeCurrentUser>(_mailbox);
}

void FileApplication::FireItemEvent(const std::string& entryId, ItemEventHub::Kind kind)
{
    MailboxFile file;
    if (!file.load(_mailbox))
        return;
    // The folder to notify comes from the item, so even a removal is announced only if the id is
    // still found in the file. Followers then get no item, just the kind.
    std::shared_ptr<MailboxItem> item = file.find(entryId);
    if (item)
        _itemEvents.fire(item->folder, kind,
                         kind == ItemEventHub::Removed ? nullptr
                                                       : std::make_shared<FileMailItem>(_mailbox, item, &_itemEvents));
}

}
