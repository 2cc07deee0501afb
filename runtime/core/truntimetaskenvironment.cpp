#include "core/truntimetaskenvironment.h"

#include "common/truntimesettings.h"
#include "common/tversion.h"
#include "core/truntimeroot.h"
#include "core/ttaskbarclient.h"
#include "database/tpendingaction.h"
#include "tables/taccessrequesttable.h"

int TRuntimeTaskEnvironment::runtimeMode()
{
    return TRuntimeSettings::runtimeMode();
}

void TRuntimeTaskEnvironment::notifyState(const std::string& userId, int state)
{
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

void TRuntimeTaskEnvironment::synchronizeContacts(const std::string& userId, const TTimestamp&)
{
    // No add-in to upload anything: the first upload is complete as it is.
    if (TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(userId))
        machine->postEvent(std::unique_ptr<TTaskFsm::TaskEvent>(
            new TTaskFsm::TaskEvent(TTaskFsm::EVENT_CALENDAR_INIT_COMPLETE)));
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
    TTaskFsm::DbEntryCleaner cleaner(userId, databases);
    databases.visitSchemas(cleaner);
}

std::string TRuntimeTaskEnvironment::versionText()
{
    return TVersion(0).toString();
}
