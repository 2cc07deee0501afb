/*
 * Joins the runtime's core to its concrete parts: the root asks for modules, and other code for
 * services, through these methods, which pass the call on to the peer binding, the web client or
 * the add-in client. The constructor does the process-wide installs, so a wiring has to exist
 * before the runtime uses them. Calls about the add-in go to a single client object, which
 * getInstance() makes if needed and findInstance() merely looks for. The wiring itself holds a
 * weak link to the browser interface's server.
 */
#include "app/truntimewiring.h"

#include "addin/tcliaddin.h"
#include "addin/tcliaddin_markers.h"
#include "addin/tsvrruntimeaddin.h"
#include "app/tstoredlogin.h"
#include "common/truntimesettings.h"
#include "core/mailclientwatcher.h"
#include "platform/tconnectionstate.h"
#include "core/tifbuddy.h"
#include "core/tifbuddymgr.h"
#include "core/truntimeroot.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tbuddygroup.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tfreebusyfile.h"
#include "p2p/tp2p.h"
#include "p2p/tp2ptaskenvironment.h"
#include "p2p/tsvrfreebusy.h"
#include "uisvr/tsvrruntimeui.h"
#include "webservice/tclizorbelserver.h"
#include "webservice/truntimewebservicehost.h"
#include "xml/tcontact.h"
#include "webservice/ttaskwebserviceclient.h"
#include "webservice/twebuserqueryservice.h"

TRuntimeWiring::TRuntimeWiring()
{
    // "1" or "2" forces the network answer, for machines whose interfaces do
    // not tell the truth (and tests that run on the loopback alone).
    const std::string forced = TRuntimeSettings::value("connectionState", "ZORBEL_CONNECTION_STATE");
    // Another value, or none, sets no override, so the network's own answer stands.
    if (forced == "1")
        TConnectionState::setOverride(TConnectionState::AlwaysConnected);
    else if (forced == "2")
        TConnectionState::setOverride(TConnectionState::NeverConnected);
    TTaskFsm::setEnvironment(std::make_shared<TP2PTaskEnvironment>());
    TTaskWebService::install(std::make_shared<TTaskWebServiceClient>());
    // The task machine is looked up when the host asks for it and not captured here, so the wiring
    // can be made before the root knows a user.
    TWebServiceHost::install(std::make_shared<TRuntimeWebServiceHost>(
        [](const std::string& userId) { return TRuntimeRoot::instance().getTaskFsm(userId); }));
    TUserQueryService::install(std::make_shared<TWebUserQueryService>());
    TCliP2PCntrl::installMessageBuilders();
}

// The binding is process-wide and outlives the root's module list.
std::shared_ptr<TModule> TRuntimeWiring::makePeerBinding()
{
    // The empty deleter lets the last pointer go without destroying the singleton.
    return std::shared_ptr<TModule>(&TP2P::instance(), [](TModule*) {});
}

std::shared_ptr<TModule> TRuntimeWiring::makeAddinServer()
{
    return std::make_shared<TSvrRuntimeAddin>();
}

std::shared_ptr<TModule> TRuntimeWiring::makeUiServer()
{
    auto server = std::make_shared<TSvrRuntimeUI>();
    // Whoever takes the module owns it; the weak link lets uiServerOrigin() ask it later without
    // keeping a discarded server alive.
    _uiServer = server;
    return server;
}

std::string TRuntimeWiring::uiServerOrigin()
{
    const std::shared_ptr<TSvrRuntimeUI> server = _uiServer.lock();
    // Empty before the server is made and after it is gone. lock() holds it for the length of the
    // call, so it cannot be destroyed in the middle of the answer.
    return server ? server->listeningOrigin() : std::string();
}

std::shared_ptr<TModule> TRuntimeWiring::makeWebClient()
{
    return std::make_shared<TCliZorbelServer>();
}

std::shared_ptr<TModule> TRuntimeWiring::makeFreeBusyServer(TUserContext& context)
{
    return std::make_shared<TSvrFreeBusy>(context);
}

// The wiring is the root's seams for as long as the process runs.
std::shared_ptr<TIfBuddyMgr> TRuntimeWiring::makeBuddyMgr(const std::string& userId)
{
    return std::make_shared<TBuddyMgr>(userId, *this, TP2P::instance());
}

// The registry's maps take their own lock, so a context made on demand may
// register again while other users' threads re-create actions.
void TRuntimeWiring::registerPendingActionFactories()
{
    // A context's init leads here, so these three run again for a further user and have to bear
    // repeating.
    TCliZorbelServer::registerPendingActionFactories();
    TCliP2PCntrl::registerPendingActionFactories();
    TCliAddin::registerPendingActionFactories();
}

std::string TRuntimeWiring::getLocalPeerIdText()
{
    return TP2P::instance().getLocalPeerIdText();
}

std::string TRuntimeWiring::freeBusyUrl(const std::string& userId)
{
    return TFreeBusyFile(userId).getUrl();
}

bool TRuntimeWiring::peerHasLocalUser(const std::string& userId)
{
    return TP2P::instance().hasLocalUser(userId);
}

// ---- The add-in link: the runtime's one client of the add-in

std::shared_future<void> TRuntimeWiring::shutdownAddinLink()
{
    // Makes the client if there is none. The goodbye goes first and its future is taken before the
    // watcher hears of the shutdown; the caller gets the future and decides how long to wait.
    TCliAddin& client = TCliAddin::getInstance();
    std::shared_future<void> ended = client.goodbye();
    client.notifyWatcherShutdown();
    return ended;
}

void TRuntimeWiring::beginStop()
{
    TP2P::instance().refuseStarts();
}

void TRuntimeWiring::stopAddinLink()
{
    // findInstance() and not getInstance(): a stop must not make the client just to stop it.
    if (TCliAddin* client = TCliAddin::findInstance())
        client->Stop();
}

void TRuntimeWiring::setMailClientWatcher(const std::shared_ptr<MailClientWatcher>& watcher)
{
    TCliAddin::getInstance().setMailClientWatcher(watcher);
}

// Asks without making the client: nothing watches the mail client before it.
bool TRuntimeWiring::isAddinPresent()
{
    TCliAddin* client = TCliAddin::findInstance();
    // A copy of the shared pointer keeps the watcher alive during the question. No client and no
    // watcher both answer false.
    std::shared_ptr<MailClientWatcher> watcher = client ? client->getMailClientWatcher() : nullptr;
    return watcher && watcher->isAddinRunning();
}

void TRuntimeWiring::addContactToAddin(const std::string& userId, const TContact& contact)
{
    // The caller keeps its contact here; the next two methods take theirs over, and the caller's
    // pointers are empty afterwards.
    TCliAddin::getInstance().addContact(userId, contact);
}

void TRuntimeWiring::moveContactToAddin(const std::string& userId, std::unique_ptr<TContact> contact)
{
    TCliAddin::getInstance().addContact(userId, std::move(contact));
}

void TRuntimeWiring::moveContactsToAddin(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts)
{
    TCliAddin::getInstance().addContacts(userId, std::move(contacts));
}

bool TRuntimeWiring::waitForAddin(int64_t timeout)
{
    return TCliAddin::getInstance().waitForAddin(timeout);
}

void TRuntimeWiring::popupMeeting(const TMeeting& meeting)
{
    TCliAddin::getInstance().popupMeeting(meeting);
}

void TRuntimeWiring::openContactWindow(const TContact& contact)
{
    TCliAddin::getInstance().openContactWindow(contact);
}

void TRuntimeWiring::queueRemoteStatusChange(const std::string& userId, const std::string& srcId,
                                             const std::string& url)
{
    TCliAddin::getInstance().queueRemoteStatusChange(userId, srcId, url);
}

void TRuntimeWiring::queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting)
{
    TCliAddin::getInstance().queueAddCalendarEvent(userId, meeting);
}

void TRuntimeWiring::ensureAddinClient()
{
    // The call is made for its effect alone: after it findInstance() has a client to find.
    TCliAddin::getInstance();
}

void TRuntimeWiring::requestMailClient()
{
    TCliAddin::getInstance().requestMailClient();
}

void TRuntimeWiring::addinHello(const TTimestamp& creationTime)
{
    TCliAddin::getInstance().hello(creationTime);
}

// The user is not looked at: the client gets the time alone, so nothing here limits the request to
// one user.
void TRuntimeWiring::synchronizeAddin(const std::string&, const TTimestamp& creationTime)
{
    TCliAddin::getInstance().synchronizeContacts(creationTime);
}

// ---- What the add-in server tells the peer side

bool TRuntimeWiring::updateBuddyGroupTimestamp(const std::string& userId, const TTimestamp& time)
{
    TP2P& binding = TP2P::instance();
    std::shared_ptr<TBuddyGroup> group = binding.getLocalBuddyGroup(userId, binding.getZorbelIdOfUser(userId));
    // A missing group is told by false; true means the time was handed to the group, not that it
    // changed anything there.
    if (!group)
        return false;
    group->updateTimestamp(time);
    return true;
}

void TRuntimeWiring::setFreeBusyLastUpdate(const std::string& userId, const std::string& text)
{
    TFreeBusyFile(userId).setLastUpdate(text);
}

std::string TRuntimeWiring::contactFreeBusyUrl(const std::string& userId, const std::string& contactId)
{
    // The two-argument form asks for the file that goes with a contact, where freeBusyUrl() asks
    // with the user alone.
    return TFreeBusyFile(userId, contactId).getUrl();
}

void TRuntimeWiring::revokeContactAccess(const std::string& userId, const std::string& contactId)
{
    std::shared_ptr<TIfBuddyMgr> buddies = TRuntimeRoot::instance().getBuddyMgr(userId);
    // The pointer declared in the condition owns the buddy until revokeAccess() returns. Without a
    // manager, or without a buddy for the id, nothing happens and the caller is not told.
    if (std::unique_ptr<TIfBuddy> buddy = buddies ? buddies->getBuddy(contactId) : nullptr)
        buddy->revokeAccess();
}

void TRuntimeWiring::storeLogin(const std::string& userId)
{
    // storeAccount() answers false if there is no such account; that answer is dropped, so a
    // caller cannot tell whether a login was stored.
    TStoredLogin::storeAccount(userId);
}
