#pragma once
#include "platform/application.h"
#include "platform/itemeventhub.h"
#include "platform/standinclock.h"

#include <map>
#include <mutex>
#include <string>

namespace wexmar {

// The stand-in mail client's application object over its mailbox file:
// whether the session is offline and whether advises fail are the file's
// (MailboxDriver sets them). The loop must outlive it.
class FileApplication : public Application, private Session
{
public:
    FileApplication(const std::string& mailbox, UiLoop& loop);
    // The events of saves still queued are dropped.
    ~FileApplication() override;
    FileApplication(const FileApplication&) = delete;
    FileApplication& operator=(const FileApplication&) = delete;

    Session& GetSession() override { return *this; }
    UiLoop& Loop() override { return _loop; }
    // Read from the mailbox file again at each call.
    HostClock& Clock() override;
    std::shared_ptr<MailItem> CreateItem(int itemType) override;
    std::shared_ptr<SafeContactItem> CreateSafeContactItem(std::shared_ptr<MailItem> item) override;
    // Null for items of other stand-ins.
    std::shared_ptr<SafeAppointmentItem> CreateSafeAppointmentItem(std::shared_ptr<MailItem> item) override;
    std::shared_ptr<SafeCurrentUser> CreateSafeCurrentUser() override;
    std::shared_ptr<Explorer> ActiveExplorer() override;
    int AdviseLogonComplete(Sink sink) override;
    void Unadvise(int cookie) override;

    // The host's folder view, open from now on; its activations are recorded
    // in the mailbox file with the items shown.
    void OpenExplorer();
    // On the loop's thread: the log-on has completed; every sink is called.
    void FireLogonComplete();
    // On the loop's thread: the driver changed the item; its folder's
    // followers hear of it.
    void FireItemEvent(const std::string& entryId, ItemEventHub::Kind kind);

private:
    HResult Logon() override { return S_OK_RESULT; }
    bool Offline() override;
    HResult GetDefaultFolder(int number, std::shared_ptr<MailFolder>& folder) override;
    std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId) override;

    const std::string _mailbox;
    UiLoop& _loop;
    // The loop's window that delivers the events of saved items.
    int _window = 0;
    std::mutex _mutex;
    // Guarded by _mutex.
    std::map<int, Sink> _sinks;
    int _nextCookie = 1;
    ItemEventHub _itemEvents;
    // Guarded by _mutex; null until OpenExplorer.
    std::shared_ptr<Explorer> _explorer;
    StandInClock _clock{0, false, TimeZoneInfo()};
};

}
