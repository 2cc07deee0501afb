#pragma once
#include "addin/tifaddin.h"

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MailClientWatcher;
class TContact;
class TMeeting;
class TTimestamp;

// The runtime's one client of the mail-client add-in: sends its commands one
// at a time and takes the answers, each credited only to the transaction
// whose "Client" text it carries back. Whether the add-in runs it learns only
// from the desktop shell's mail-client watcher: plain commands are dropped
// while the add-in is away; the commands that must not be lost (set a
// contact's free/busy address, book a settled meeting) are pending actions
// kept in the user's store until the add-in answers them. Any thread may
// call it.
class TCliAddin : public TIFAddin
{
public:
    class AddinTransaction;
    class GoodbyeTransaction;
    class AddContactTransaction;
    class AddinMarkerTransaction;
    class RemoteStatusChangeMarker;
    class AddCalendarEventMarker;

    // Made, initialised and started at the first call (answer port open,
    // client thread running); lives until the process ends.
    static TCliAddin& getInstance();
    // The instance when made already, else null; makes nothing.
    static TCliAddin* findInstance();

    TCliAddin();
    ~TCliAddin() override;

    // The shell's watcher; none until set. The shell keeps using it for its
    // own requests, so it is shared.
    void setMailClientWatcher(const std::shared_ptr<MailClientWatcher>& watcher);
    std::shared_ptr<MailClientWatcher> getMailClientWatcher() const;
    // What the watcher says of the add-in; without a watcher every command
    // counts as sent to a present add-in.
    bool isAddinPresent() const;

    void popupMeeting(const TMeeting& meeting);
    void openContactWindow(const TContact& contact);
    void hello(const TTimestamp& time);
    void synchronizeContacts(const TTimestamp& time);
    // Ready once the goodbye is answered, given up or dropped; at once when
    // the add-in is away (nothing is sent then). It goes ahead of the
    // commands waiting, behind the one in flight.
    std::shared_future<void> goodbye();
    // Queues the request unless the add-in is away (then it is dropped
    // without a trace). timeout in microseconds.
    void send(std::unique_ptr<TRequest> request, int64_t timeout);
    // Asks the add-in to add a contact the runtime made; decided when it is
    // sent, so a contact that got its mail-client id meanwhile is not sent.
    void addContact(const std::string& userId, const TContact& contact);
    void addContact(const std::string& userId, std::unique_ptr<TContact> contact);
    // The same for each contact, in order, queued together. While the add-in
    // is away the contacts that follow at once, with nothing sent between
    // them, are dropped on the one look that found it away.
    void addContacts(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts);
    // Stores and runs the pending action of the command.
    void queueRemoteStatusChange(const std::string& userId, const std::string& srcId, const std::string& url);
    void queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting);
    // Has the mail client brought up and waits for the add-in: true once it
    // is present, false when the time (microseconds) ran out; true at once
    // without a watcher.
    bool waitForAddin(int64_t timeout);
    // Asks the watcher, when one is set, to attach to the mail client or
    // start it; returns at once.
    void requestMailClient();
    // Tells the watcher the link shuts down.
    void notifyWatcherShutdown();

    // Registers the factories of the add-in actions, both of group 1, in the
    // order a user context registers them: types 12, 13.
    static void registerPendingActionFactories();

private:
    mutable std::mutex _watcherMutex;
    std::shared_ptr<MailClientWatcher> _watcher;  // guarded by _watcherMutex
};
