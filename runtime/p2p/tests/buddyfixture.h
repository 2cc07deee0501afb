#pragma once
// One user's database with the tables buddies touch, a binding without a
// library, seams that record what would reach the add-in and make the real
// buddy manager, and contacts with a sharing status of their own.
#include "core/truntimeseams.h"
#include "database/tpendingactiontable.h"
#include "p2p/tbuddymgr.h"
#include "p2p/tclip2pcntrl.h"
#include "p2p/tfreebusyfile.h"
#include "recordingbinding.h"
#include "tables/taccessrequesttable.h"
#include "tuserdatabasefixture.h"
#include "xml/taccessrequest.h"
#include "xml/tcontact.h"
#include "xml/tstatusentryxml.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The types of the user's stored pending actions for an item id.
inline std::vector<int> actionTypesFor(const std::string& userId, const std::string& itemId)
{
    std::vector<int> types;
    for (const auto& action : TPendingAction::findByItemId(userId, itemId))
        types.push_back(action->getType());
    return types;
}

class RecordingAddinSeams : public TRuntimeSeams
{
public:
    explicit RecordingAddinSeams(TP2P& binding) : _binding(binding) {}

    std::shared_ptr<TIfBuddyMgr> makeBuddyMgr(const std::string& userId) override
    {
        return std::make_shared<TBuddyMgr>(userId, *this, _binding);
    }
    void queueRemoteStatusChange(const std::string&, const std::string& srcId, const std::string& url) override
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _calls.push_back(srcId + " " + url);
    }
    // "<SrcID> <URL>" of each call, oldest first.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }

private:
    TP2P& _binding;
    std::mutex _mutex;
    std::vector<std::string> _calls;
};

class BuddyFixture : public UserDatabaseTest
{
protected:
    struct Sharing
    {
        std::string zorbelId;  // "": not a network user
        int localAccess = 0;
        int remoteAccess = 0;
        std::string srcId;
        bool sentRequest = false;
    };

    void SetUp() override
    {
        UserDatabaseTest::SetUp();
        TCliP2PCntrl::registerPendingActionFactories();
        buddies = std::make_unique<TBuddyMgr>(db, seams, binding);
    }

    void declare() override
    {
        UserDatabaseTest::declare();
        mgr->registerSchema(db, TPendingActionTable::schema());
        TAccessRequestTable::registerSchemas(*mgr, db);
        TAccessRequestTable::registerAdapters(db);
    }

    // A new contact with that status; answers its id.
    std::string contact(const Sharing& sharing)
    {
        TContact c;
        c.firstName = "Dee";
        c.email.pri = "dee" + std::to_string(++_count) + "@example.com";
        const std::string id = TContactTable(db).addContact(c);
        TStatusEntryXML status;
        status.contactID = id;
        status.zorbelID = sharing.zorbelId;
        status.onZorbel.set(!sharing.zorbelId.empty());
        status.localAccess.set(sharing.localAccess);
        status.remoteAccess.set(sharing.remoteAccess);
        if (sharing.sentRequest) {
            status.sentRequest.value().state.set(1);
            status.sentRequest.value().time = "Mon, 01 Jun 2026 10:00:00 GMT";
        }
        EXPECT_TRUE(TContactTable(db).writeBuddyStatus(status));
        if (!sharing.srcId.empty())
            TContactTable(db).setSrcId(id, sharing.srcId);
        return id;
    }

    TStatusEntryXML stored(const std::string& contactId)
    {
        TStatusEntryXML status;
        EXPECT_TRUE(TContactTable(db).readBuddyStatusById(contactId, status));
        return status;
    }

    std::vector<int> actionsFor(const std::string& zorbelId) { return actionTypesFor(db, zorbelId); }

    RecordingBinding binding;
    RecordingAddinSeams seams{binding};
    std::unique_ptr<TBuddyMgr> buddies;

private:
    int _count = 0;
};
