#pragma once
#include "base/tmodule.h"

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

class MailClientWatcher;
class TContact;
class TIfBuddyMgr;
class TMeeting;
class TTimestamp;
class TUserContext;

// What the runtime root takes from the subsystems built on top of it: the
// peer binding ("tp2p"), the add-in server ("ADDIN"), the browser interface
// server ("UI"), the web-service client ("WEB"), each user's free/busy server
// ("FreeBusy"), their pending-action factories and the add-in link. The
// program gives the root the real ones; each default is the least stand-in:
// a module that starts and does nothing, no peer id, no add-in.
class TRuntimeSeams
{
public:
    virtual ~TRuntimeSeams() = default;

    virtual std::shared_ptr<TModule> makePeerBinding();
    virtual std::shared_ptr<TModule> makeAddinServer();
    virtual std::shared_ptr<TModule> makeUiServer();
    virtual std::shared_ptr<TModule> makeWebClient();
    virtual std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context);
    // The user's buddy manager; null while no peer side is wired.
    virtual std::shared_ptr<TIfBuddyMgr> makeBuddyMgr(const std::string&) { return nullptr; }

    // The factories of every pending-action type, in the order of the type
    // table; run at each user context's initialisation.
    virtual void registerPendingActionFactories() {}
    // The local peer id's text; "" while the peer network has no identity.
    virtual std::string getLocalPeerIdText() { return std::string(); }
    // Goodbye to the add-in, then the watcher is told of the shutdown; the
    // goodbye's end (ready at once when none was sent).
    virtual std::shared_future<void> shutdownAddinLink();
    // The runtime's stop has begun: the subsystems above start nothing from
    // now on; returns once what they were starting is started.
    virtual void beginStop() {}
    // Ends the add-in link's threads: nothing more goes to the add-in.
    virtual void stopAddinLink() {}
    virtual void setMailClientWatcher(const std::shared_ptr<MailClientWatcher>&) {}
    // Whether the mail-client watcher held for the add-in link reports the
    // add-in present; false while there is none.
    virtual bool isAddinPresent() { return false; }
    // The origin ("http://127.0.0.1:<port>") the browser interface server
    // listens on; "" while it does not (its port taken, say).
    virtual std::string uiServerOrigin() { return std::string(); }
    // The address of the user's free/busy file.
    virtual std::string freeBusyUrl(const std::string&) { return std::string(); }
    // Whether the peer binding has the user registered; until the peer
    // network exists nobody is, so no peer action is replayed early.
    virtual bool peerHasLocalUser(const std::string&) { return false; }
    // Asks the add-in to add a contact typed into a page to the mail
    // client's contacts; without an add-in nothing is sent.
    virtual void addContactToAddin(const std::string&, const TContact&) {}
    // The same for a contact the caller no longer needs, kept without a copy.
    virtual void moveContactToAddin(const std::string& userId, std::unique_ptr<TContact> contact);
    // The same for each contact, in order, handed over in one go.
    virtual void moveContactsToAddin(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts);

    // The mail client's add-in. Asks the shell to bring the mail client up
    // and waits up to the time (microseconds) for the add-in; true when it is
    // there or when nothing watches the mail client (so the stand-in: true).
    virtual bool waitForAddin(int64_t) { return true; }
    // Tells the add-in the free/busy address of the mail-client contact
    // srcId ("" clears it); books a settled meeting in the mail client. Each
    // stores its pending action (types 12, 13) and runs it; without the add-in
    // client wired the action stays stored.
    virtual void queueRemoteStatusChange(const std::string& userId, const std::string& srcId,
                                         const std::string& url);
    virtual void queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting);
    // The calendar of the mail client changed: the user's local buddy
    // group takes the time as its last update; false while the user has no
    // group (not connected to the peer network).
    virtual bool updateBuddyGroupTimestamp(const std::string&, const TTimestamp&) { return false; }
    // The last-update time (RFC 822 text) of the user's own free/busy file.
    virtual void setFreeBusyLastUpdate(const std::string&, const std::string&) {}
    // The local free/busy address of a contact of the user.
    virtual std::string contactFreeBusyUrl(const std::string&, const std::string&) { return std::string(); }
    // The mail client deleted a contact: its buddy puts its access state
    // right (stale requests withdrawn, notifications queued again).
    virtual void revokeContactAccess(const std::string&, const std::string&) {}

    // Opens a new meeting request in the mail client.
    virtual void popupMeeting(const TMeeting&) {}
    // Queues the command that opens the contact in the mail client.
    virtual void openContactWindow(const TContact&) {}
    // The add-in client exists (its answer port listens) from now on.
    virtual void ensureAddinClient() {}
    // Asks the mail-client watcher to attach to the mail client or start
    // it; returns at once. Nothing without a watcher.
    virtual void requestMailClient() {}
    // Greets the add-in with the task state machine's start time.
    virtual void addinHello(const TTimestamp&) {}
    // Asks the add-in for its first upload of the user's calendar and
    // contacts. Without an add-in nothing can come: the upload is complete
    // as it is.
    virtual void synchronizeAddin(const std::string& userId, const TTimestamp& creationTime);
    // The user's credentials were made, changed or proven: the login the
    // add-in logs in with (and the shell signs in with at start) is stored
    // from the account as it is now. The stand-in stores nothing.
    virtual void storeLogin(const std::string&) {}
};

// A named module with nothing to do, standing in for a subsystem not built.
class TStandInModule : public TModule
{
public:
    explicit TStandInModule(const std::string& name) : TModule(name) {}

protected:
    bool OnInitialize() override { return true; }
    bool OnStart() override { return true; }
    void OnStop() override {}
    void OnTerminate() override {}
};
