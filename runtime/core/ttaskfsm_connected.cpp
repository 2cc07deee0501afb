/*
 * Holds the machine's behaviour while it waits for the network and while it is connected, and
 * purges deleted rows table by table. Waiting ends on a time-out that finds the network up, and
 * leads on through GETTING_MAIL. The connected state starts the peer network on entry and stops it
 * on exit; its time-outs drive the polling for offline messages and the check for renewal. Offline
 * messages pass through the machine's pending list, whether they were there on entry or arrive
 * later.
 */
#include "core/ttaskfsm.h"

#include "core/taccountmgr.h"
#include "core/tlocaluser.h"
#include "core/ttaskwebservice.h"
#include "database/tpendingaction.h"
#include "tables/tlastsynctimetable.h"

#include <sstream>

namespace {
const int64_t kPollInterval = 60 * 1000000LL;
}

// ---- 17: waiting for a connection

void TTaskFsm::WaitForConnectState::onEnter()
{
    std::shared_ptr<Environment> env = environment();
    TUpgradeInfoXML info;
    env->accounts().getUpgradeInfo(info);
    // Both upgrade paths return before the base onEnter, so they do not report the waiting state
    // to the shell.
    if (info.launchNextTime.get()) {
        machine().launchUpgrade();
        return;
    }
    if (!info.isQuiet()) {
        machine().changeState(UPGRADE_PROMPT);
        return;
    }
    if (!isAddinGreeted()) {
        env->addinHello(userId(), machine().getCreationTime());
        setAddinGreeted(true);
    }
    TaskState::onEnter();
}

void TTaskFsm::WaitForConnectState::onTimeout()
{
    std::shared_ptr<Environment> env = environment();
    if (!_purged) {
        env->purgeOldDeletions(userId());
        _purged = true;
    }
    // If this fails the state stays, and checkTimeout sets a new deadline after which the test is
    // made again.
    if (isAllowedToConnect() && env->internetConnected()) {
        checkAddin();
        machine().changeState(GETTING_MAIL);
    }
}

// ---- 18: connected

TTaskFsm::ConnectedState::ConnectedState(TTaskFsm& machine)
    : TaskState(CONNECTED, machine),
      _pollPeriod(std::max<int>(1, static_cast<int>(kPollInterval / 20000000LL)))
{
}

void TTaskFsm::ConnectedState::onEnter()
{
    std::shared_ptr<Environment> env = environment();
    _incoming = env->countUnviewedIncoming(userId()) > 0;
    // Takes the place of the base onEnter, which would report CONNECTED even with unviewed
    // requests waiting.
    notifyState(_incoming ? INCOMING : CONNECTED);

    // Has to come before deliverPending, which hands messages to the peer layer.
    env->startPeerNetwork(userId());
    deliverPending();

    const TLoggerPtr& log = machine().logger();
    std::vector<std::shared_ptr<TPendingAction>> actions = env->pendingActions(userId());
    for (const auto& action : actions) {
        std::ostringstream text;
        TPendingAction::print(text, *action);
        LOG4CXX_DEBUG(log, "sending pending message  " << text.str());
    }
    TPendingAction::executeAll(actions);
    LOG4CXX_DEBUG(log, "done sending pending messages");
}

void TTaskFsm::ConnectedState::deliverPending()
{
    MessageList messages;
    machine().takePendingMessages(messages);
    std::shared_ptr<Environment> env = environment();
    // The service forgets only what the peer layer took; the rest comes
    // back with a later poll.
    const MessageList accepted = env->deliverOfflineMessages(userId(), messages);
    if (!accepted.empty())
        env->webService()->deleteOfflineMessages(userId(), env->accounts().getZorbelId(userId()), accepted);
}

void TTaskFsm::ConnectedState::onServerHelloResponse(TaskEvent& event)
{
    // Keeps the messages that the base handler would drop, and stores them in the machine because
    // deliverPending takes them from there.
    if (auto* hello = dynamic_cast<ServerHelloResponseEvent*>(&event))
        machine().setPendingMessages(std::move(hello->messages));
    deliverPending();
}

void TTaskFsm::ConnectedState::onIncomingRequest(TaskEvent&)
{
    if (_incoming)
        return;
    notifyState(INCOMING);
    _incoming = true;
}

void TTaskFsm::ConnectedState::onIncomingRequestAck()
{
    // With two unviewed requests, the first acknowledgement still counts one and INCOMING stays;
    // the second counts none and CONNECTED is reported.
    if (environment()->countUnviewedIncoming(userId()) > 0 || !_incoming)
        return;
    notifyState(CONNECTED);
    _incoming = false;
}

void TTaskFsm::ConnectedState::onTimeout()
{
    std::shared_ptr<Environment> env = environment();
    if (!env->internetConnected() || !isAllowedToConnect()) {
        machine().changeState(WAITING_FOR_CONNECT);
        return;
    }
    // The period is 60 / 20 = 3: counted from 0, three time-outs return here and the fourth goes
    // on. The network test above is made on every time-out.
    if (_timeouts++ < _pollPeriod)
        return;
    if (env->runtimeMode() != 1)
        env->webService()->getOfflineMessages(userId(), env->accounts().getZorbelId(userId()));
    std::shared_ptr<TLocalUser> account = user();
    if (account && account->needsRenewal()) {
        machine().changeState(RENEW_REGISTRATION);
        return;
    }
    checkAddin();
    _timeouts = 0;
}

void TTaskFsm::ConnectedState::onNetworkDisconnect()
{
    machine().changeState(WAITING_FOR_CONNECT);
}

void TTaskFsm::ConnectedState::onExit()
{
    std::shared_ptr<Environment> env = environment();
    // The restart drops what is queued; the peer network's goodbye to the
    // service is queued by its stop, so that comes after.
    env->webService()->restart();
    env->stopPeerNetwork();
}

// ---- Purging old deletions

TTaskFsm::DbEntryCleaner::DbEntryCleaner(const std::string& userId, TDatabaseMgr& databases)
    : _userId(userId), _databases(databases)
{
}

void TTaskFsm::DbEntryCleaner::visit(const TDatabase::TableSchema& schema)
{
    // A table without a schema in this user's database is passed over, so the purge does not touch
    // it.
    if (!schema.isObserved() || !_databases.getSchema(_userId, schema.getName()))
        return;
    TLastSyncTimeTable(_userId).purgeDeleted(schema.getName());
}
