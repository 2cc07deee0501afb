#pragma once
// A user's database with every table the control plane reads, and a host
// that tells the user's address and whether the account is connected.
#include "database/tpendingactiontable.h"
#include "p2p/tclip2pcntrl.h"
#include "tables/taccessrequesttable.h"
#include "tables/tspacetable.h"
#include "tquietwebservicehost.h"
#include "tuserdatabasefixture.h"
#include "xml/tcontact.h"
#include "xml/tstatusentryxml.h"

#include <atomic>
#include <memory>
#include <string>

class CntrlHost : public TQuietWebServiceHost
{
public:
    std::atomic<bool> connected{false};

    std::string getZorbelId(const std::string&) override { return "zown"; }
    std::string getDefaultUserId() override { return "user7"; }
    std::string getEmail(const std::string&) override { return "ann@x.org"; }
    bool isConnected(const std::string&) override { return connected; }
};

class CntrlDatabaseTest : public UserDatabaseTest
{
protected:
    void SetUp() override
    {
        UserDatabaseTest::SetUp();
        TCliP2PCntrl::registerPendingActionFactories();
        host = std::make_shared<CntrlHost>();
        TWebServiceHost::install(host);
    }
    void TearDown() override
    {
        TWebServiceHost::install(nullptr);
        UserDatabaseTest::TearDown();
    }
    void declare() override
    {
        UserDatabaseTest::declare();
        TAccessRequestTable::registerSchemas(*mgr, db);
        TSpaceTable::registerSchemas(*mgr, db);
        mgr->registerSchema(db, TPendingActionTable::schema());
        TSpaceTable::registerAdapter(db);
        TAccessRequestTable::registerAdapters(db);
    }

    // A contact of the user with its network user id and the levels granted
    // both ways; answers its contact id.
    std::string contact(const std::string& email, const std::string& zorbelId, int local, int remote,
                        const std::string& first = "Bo", const std::string& last = "Ray")
    {
        TContact c;
        c.firstName = first;
        c.lastName = last;
        c.email.pri = email;
        const std::string id = TContactTable(db).addContact(c);
        TStatusEntryXML status;
        status.contactID = id;
        status.zorbelID = zorbelId;
        status.onZorbel.set(true);
        status.localAccess.set(static_cast<TAccessLevel>(local));
        status.remoteAccess.set(static_cast<TAccessLevel>(remote));
        EXPECT_TRUE(TContactTable(db).writeBuddyStatus(status));
        return id;
    }

    std::shared_ptr<CntrlHost> host;
};
