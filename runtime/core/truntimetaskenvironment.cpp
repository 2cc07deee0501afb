/*
 * Connects the task state machines to the runtime by forwarding their questions and orders. What
 * concerns the add-in or the peer network goes to the root's seams, what concerns one user goes to
 * that user's context or tables, and the mode and version come from their own classes. No state is
 * kept here, so each call sees the runtime as it is at that moment.
 */
#include "core/truntimetaskenvironment.h"

#include "common/truntimesettings.h"
#include "common/tversion.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "core/tusercontext.h"
#include "core/tusersearchthread.h"
#include "database/tpendingaction.h"
#include "tables/taccessrequesttable.h"

int TRuntimeTaskEnvironment::runtimeMode()
{
    return TRuntimeSettings::runtimeMode();
}

void TRuntimeTaskEnvironment::notifyState(const std::string& userId, int state)
{
    // Null for an id that names no user, or once the stop has begun and the context is gone; the
    // state report is then dropped without a log line.
    if (TTaskbarClient* client = TRuntimeRoot::instance().getTaskbarClient(userId))
        client->sendRequest(std::unique_ptr<TRequest>(new TTaskbarClient::StateChangeRequest(state)));
}

bool TRuntimeTaskEnvironment::startFlag()
{
    return TRuntimeRoot::instance().getInitFlag();
}

std::string TRuntimeTaskEnvironment::localPeerIdText()
{
    return TRuntimeRoot::instance().getSeams().getLocalPeerIdText();
}

// Gives 2 when no add-in is present, with no greeting sent, and 1 once the greeting was handed
// over. The 1 does not mean that the add-in has answered, as addinHello returns nothing.
int TRuntimeTaskEnvironment::probeAddin(const std::string& userId, const TTimestamp& creationTime)
{
    if (!addinPresent())
        return 2;
    addinHello(userId, creationTime);
    return 1;
}

bool TRuntimeTaskEnvironment::addinPresent()
{
    return TRuntimeRoot::instance().getSeams().isAddinPresent();
}

void TRuntimeTaskEnvironment::ensureAddinClient()
{
    TRuntimeRoot::instance().getSeams().ensureAddinClient();
}

void TRuntimeTaskEnvironment::requestMailClient()
{
    TRuntimeRoot::instance().getSeams().requestMailClient();
}

// The user id is not passed on: the seams' greeting carries the creation time alone.
void TRuntimeTaskEnvironment::addinHello(const std::string&, const TTimestamp& creationTime)
{
    TRuntimeRoot::instance().getSeams().addinHello(creationTime);
}

void TRuntimeTaskEnvironment::synchronizeContacts(const std::string& userId, const TTimestamp& creationTime)
{
    TRuntimeRoot::instance().getSeams().synchronizeAddin(userId, creationTime);
}

int TRuntimeTaskEnvironment::countUnviewedIncoming(const std::string& userId)
{
    return TAccessRequestTable(userId, 0).countUnviewed();
}

std::vector<std::shared_ptr<TPendingAction>> TRuntimeTaskEnvironment::pendingActions(const std::string& userId)
{
    return TPendingAction::findByGroup(userId, 0);
}

void TRuntimeTaskEnvironment::purgeOldDeletions(const std::string& userId)
{
    TDatabaseMgr& databases = TRuntimeRoot::instance().getDatabaseMgr();
    // The cleaner is bound to this user and to the same manager that then leads it through the
    // schemas.
    TTaskFsm::DbEntryCleaner cleaner(userId, databases);
    databases.visitSchemas(cleaner);
}

std::string TRuntimeTaskEnvironment::versionText()
{
    return TVersion(0).toString();
}

void TRuntimeTaskEnvironment::startUserSearch(const std::string& userId)
{
    // Asking for the context makes and starts it when there is none, so this call can do more than
    // start the search. After the stop has begun it may give null, and no search starts.
    if (TUserContext* context = TRuntimeRoot::instance().getUserContext(userId))
        context->getUserSearchThread()->start();
}
