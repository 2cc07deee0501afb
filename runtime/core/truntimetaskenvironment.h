#pragma once
#include "core/ttaskfsm.h"

// The task state machines' view of the runtime: the runtime mode from the
// settings, state reports to the user's desktop notification client, the
// root's start flag, accounts, tables, pending actions and the peer id of
// the root's seams, and the add-in through the seams' add-in link (the
// presence its mail-client watcher reports). Install with
// TTaskFsm::setEnvironment.
class TRuntimeTaskEnvironment : public TTaskFsm::Environment
{
public:
    int runtimeMode() override;
    void notifyState(const std::string& userId, int state) override;
    bool startFlag() override;
    std::string localPeerIdText() override;
    int probeAddin(const std::string& userId, const TTimestamp& creationTime) override;
    bool addinPresent() override;
    void ensureAddinClient() override;
    void requestMailClient() override;
    void addinHello(const std::string& userId, const TTimestamp& creationTime) override;
    void synchronizeContacts(const std::string& userId, const TTimestamp& creationTime) override;
    int countUnviewedIncoming(const std::string& userId) override;
    std::vector<std::shared_ptr<TPendingAction>> pendingActions(const std::string& userId) override;
    void purgeOldDeletions(const std::string& userId) override;
    std::string versionText() override;
    void startUserSearch(const std::string& userId) override;
};
