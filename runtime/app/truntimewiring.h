#pragma once
#include "core/truntimeseams.h"

class TSvrRuntimeUI;

// The program's wiring of the runtime root to the subsystems built so far:
// the add-in server and the runtime's client of the add-in, the browser
// interface server, the web-service client (with its view of the runtime and
// the task state machines' view of it), the peer binding with the free/busy
// file addresses and the user's buddy group, each user's buddies and
// free/busy server, the pending-action factories of the peer and add-in
// markers, and the add-in's stored login. The rest keeps the root's
// stand-ins.
class TRuntimeWiring : public TRuntimeSeams
{
public:
    TRuntimeWiring();

    std::shared_ptr<TModule> makePeerBinding() override;
    std::shared_ptr<TModule> makeAddinServer() override;
    std::shared_ptr<TModule> makeUiServer() override;
    std::shared_ptr<TModule> makeWebClient() override;
    std::shared_ptr<TModule> makeFreeBusyServer(TUserContext& context) override;
    std::shared_ptr<TIfBuddyMgr> makeBuddyMgr(const std::string& userId) override;
    void registerPendingActionFactories() override;
    std::string getLocalPeerIdText() override;
    std::string freeBusyUrl(const std::string& userId) override;
    std::string uiServerOrigin() override;
    bool peerHasLocalUser(const std::string& userId) override;

    std::shared_future<void> shutdownAddinLink() override;
    void stopAddinLink() override;
    void beginStop() override;
    void setMailClientWatcher(const std::shared_ptr<MailClientWatcher>& watcher) override;
    bool isAddinPresent() override;
    void addContactToAddin(const std::string& userId, const TContact& contact) override;
    void moveContactToAddin(const std::string& userId, std::unique_ptr<TContact> contact) override;
    void moveContactsToAddin(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts) override;
    bool waitForAddin(int64_t timeout) override;
    void popupMeeting(const TMeeting& meeting) override;
    void openContactWindow(const TContact& contact) override;
    void queueRemoteStatusChange(const std::string& userId, const std::string& srcId,
                                 const std::string& url) override;
    void queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting) override;
    void ensureAddinClient() override;
    void requestMailClient() override;
    void addinHello(const TTimestamp& creationTime) override;
    void synchronizeAddin(const std::string& userId, const TTimestamp& creationTime) override;
    bool updateBuddyGroupTimestamp(const std::string& userId, const TTimestamp& time) override;
    void setFreeBusyLastUpdate(const std::string& userId, const std::string& text) override;
    std::string contactFreeBusyUrl(const std::string& userId, const std::string& contactId) override;
    void revokeContactAccess(const std::string& userId, const std::string& contactId) override;
    void storeLogin(const std::string& userId) override;

private:
    // The browser interface server made last; the root's module list owns it.
    std::weak_ptr<TSvrRuntimeUI> _uiServer;
};
