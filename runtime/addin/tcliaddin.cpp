/*
 * Turns calls into queued transactions for the mail-client add-in. Plain commands pass the
 * presence check in send and are dropped or queued at once; added contacts are queued unchecked
 * and decide in buildRequest, when their turn comes. The commands that must survive an absent
 * add-in go through stored pending actions, whose execute comes back to this client to send.
 * Presence is asked of the shared watcher, which is copied out under its mutex before use.
 */
#include "addin/tcliaddin.h"

#include "addin/tcliaddin_markers.h"
#include "addin/tcliaddin_transactions.h"
#include "base/tcondition.h"
#include "base/ttimestamp.h"
#include "base/ttimings.h"
#include "core/mailclientwatcher.h"
#include "xml/tcontact.h"
#include "xml/tmeeting.h"

#include <atomic>

namespace {
std::atomic<TCliAddin*> g_instance{nullptr};
}

TCliAddin& TCliAddin::getInstance()
{
    // A function-local static is initialised once even when threads race here: the others wait
    // until Start has returned, so none gets a half-started client.
    static TCliAddin* instance = [] {
        // Never deleted: the runtime's threads may still send at exit.
        auto* client = new TCliAddin();
        client->Initialize();
        client->Start();
        // Set last, so findInstance gives null until the client has started.
        g_instance = client;
        return client;
    }();
    return *instance;
}

TCliAddin* TCliAddin::findInstance()
{
    return g_instance.load();
}

TCliAddin::TCliAddin()
{
    createServer();
    setClient(std::make_unique<TIfCommand::Client>(*this, true, false));
}

TCliAddin::~TCliAddin() = default;

void TCliAddin::setMailClientWatcher(const std::shared_ptr<MailClientWatcher>& watcher)
{
    std::lock_guard<std::mutex> guard(_watcherMutex);
    _watcher = watcher;
}

std::shared_ptr<MailClientWatcher> TCliAddin::getMailClientWatcher() const
{
    // The lock covers just the copy; the copy keeps the watcher alive while the caller uses it,
    // even if another is set meanwhile.
    std::lock_guard<std::mutex> guard(_watcherMutex);
    return _watcher;
}

bool TCliAddin::isAddinPresent() const
{
    std::shared_ptr<MailClientWatcher> watcher = getMailClientWatcher();
    return !watcher || watcher->isAddinRunning();
}

void TCliAddin::popupMeeting(const TMeeting& meeting)
{
    send(std::make_unique<PopupMeeting>(meeting), TTimings::get(TTimings::AddinCommandTimeout));
}

void TCliAddin::openContactWindow(const TContact& contact)
{
    send(std::make_unique<OpenContactWindow>(contact), TTimings::get(TTimings::AddinCommandTimeout));
}

void TCliAddin::hello(const TTimestamp& time)
{
    send(std::make_unique<Hello>(time), TTimings::get(TTimings::AddinHelloTimeout));
}

void TCliAddin::synchronizeContacts(const TTimestamp& time)
{
    send(std::make_unique<SynchronizeContacts>(time), TTimings::get(TTimings::AddinSyncTimeout));
}

std::shared_future<void> TCliAddin::goodbye()
{
    auto over = std::make_shared<std::promise<void>>();
    // Taken before the promise moves into the transaction below.
    std::shared_future<void> ended = over->get_future().share();
    if (!isAddinPresent())
        over->set_value();
    else
        // Ahead of the commands waiting: the add-in's leave-taking does not
        // wait for what it no longer needs.
        TXMLInterface::sendFirst(std::make_unique<GoodbyeTransaction>(std::move(over)));
    return ended;
}

void TCliAddin::send(std::unique_ptr<TRequest> request, int64_t timeout)
{
    if (!isAddinPresent())
        return;
    // The qualified name is needed: this class's send hides the base's, which takes a transaction.
    TXMLInterface::send(std::make_unique<AddinTransaction>(std::move(request), timeout));
}

void TCliAddin::addContact(const std::string& userId, const TContact& contact)
{
    addContact(userId, std::make_unique<TContact>(contact));
}

void TCliAddin::addContact(const std::string& userId, std::unique_ptr<TContact> contact)
{
    TXMLInterface::send(std::make_unique<AddContactTransaction>(*this, userId, std::move(contact)));
}

void TCliAddin::addContacts(const std::string& userId, std::vector<std::unique_ptr<TContact>> contacts)
{
    auto batch = std::make_shared<AddContactTransaction::Batch>();
    std::vector<std::unique_ptr<TXMLInterface::Client::Transaction>> transactions;
    transactions.reserve(contacts.size());
    // Null contacts are skipped, since the transaction's constructor reads the contact.
    for (std::unique_ptr<TContact>& contact : contacts)
        if (contact)
            transactions.push_back(std::make_unique<AddContactTransaction>(*this, userId, std::move(contact), batch));
    TXMLInterface::sendAll(std::move(transactions));
}

void TCliAddin::queueRemoteStatusChange(const std::string& userId, const std::string& srcId, const std::string& url)
{
    RemoteStatusChangeMarker marker(userId, srcId);
    // Must come before saveAndExecute, since execute reads the address back with getData.
    marker.setData(url);
    marker.saveAndExecute();
}

void TCliAddin::queueAddCalendarEvent(const std::string& userId, const TMeeting& meeting)
{
    // Just the id goes in: execute loads the space with that Guid and takes the meeting from
    // there.
    AddCalendarEventMarker(userId, meeting.eventID.get()).saveAndExecute();
}

bool TCliAddin::waitForAddin(int64_t timeout)
{
    std::shared_ptr<MailClientWatcher> watcher = getMailClientWatcher();
    if (!watcher)
        return true;
    watcher->requestMailClient();
    // Whole steps only: a time below one step gives up at once.
    const int64_t step = TTimings::get(TTimings::AddinPresencePollStep);
    // Nothing signals this local condition, so it serves as a plain sleep.
    TCondition pause;
    // With a step of 200000 and a timeout of 500000, n starts at 2: two looks, each followed by a
    // pause while the add-in is away.
    for (int64_t n = timeout / step; n > 0; --n) {
        if (watcher->isAddinRunning())
            return true;
        pause.timedWait(step);
    }
    return false;
}

void TCliAddin::requestMailClient()
{
    if (std::shared_ptr<MailClientWatcher> watcher = getMailClientWatcher())
        watcher->requestMailClient();
}

void TCliAddin::notifyWatcherShutdown()
{
    if (std::shared_ptr<MailClientWatcher> watcher = getMailClientWatcher())
        watcher->releaseMailClient();
}
