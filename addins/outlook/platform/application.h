#pragma once
#include "platform/hostclock.h"
#include "platform/mailfolder.h"
#include "platform/mailwindows.h"
#include "platform/mailtypes.h"
#include "platform/safeappointmentitem.h"
#include "platform/safecontactitem.h"
#include "platform/uiloop.h"

#include <functional>
#include <memory>
#include <string>

namespace wexmar {

// The mail client's session: its log-on, whether it works offline and its
// default folders.
class Session
{
public:
    virtual ~Session() = default;
    virtual HResult Logon() = 0;
    virtual bool Offline() = 0;
    // Folders 3, 9 and 10 (MailFolder::Number); NOT_FOUND_RESULT for others.
    virtual HResult GetDefaultFolder(int number, std::shared_ptr<MailFolder>& folder) = 0;
    // The item with that entry id (any case); null when there is none.
    virtual std::shared_ptr<MailItem> GetItemFromID(const std::string& entryId) = 0;
};

// The mail client's application object as an add-in is handed it: the
// session, the thread it runs on and the log-on events. It outlives the
// add-in's connection.
class Application
{
public:
    using Sink = std::function<void()>;

    virtual ~Application() = default;
    virtual Session& GetSession() = 0;
    virtual UiLoop& Loop() = 0;
    // The host's clock and zone as they are at this call; the object lives
    // as long as the application.
    virtual HostClock& Clock() = 0;
    // A new item of that type (MailItem::Type) in its default folder, kept
    // when saved; null for other types.
    virtual std::shared_ptr<MailItem> CreateItem(int itemType) = 0;
    // The safe view of a contact item; null when it cannot be made.
    virtual std::shared_ptr<SafeContactItem> CreateSafeContactItem(std::shared_ptr<MailItem> item) = 0;
    virtual std::shared_ptr<SafeAppointmentItem> CreateSafeAppointmentItem(std::shared_ptr<MailItem> item) = 0;
    virtual std::shared_ptr<SafeCurrentUser> CreateSafeCurrentUser() = 0;
    // The folder view the user works in; null when none is open.
    virtual std::shared_ptr<Explorer> ActiveExplorer() = 0;
    // Called on the mail client's thread when the log-on completes; the
    // cookie (above 0) ends the advice, a failure answers 0.
    virtual int AdviseLogonComplete(Sink sink) = 0;
    virtual void Unadvise(int cookie) = 0;
};

}
