#pragma once
// A user database, the stand-in service and a client on it, for the
// web-service pending actions.
#include "webtestsupport.h"
#include "twaituntil.h"

#include "base/ttimings.h"
#include "core/tusersearchthread.h"
#include "database/tobservedtable.h"
#include "database/tpendingaction.h"
#include "database/tpendingactiontable.h"
#include "tables/taccessrequesttable.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tables/tgroupinfotable.h"
#include "tables/tgroupmembertable.h"
#include "tables/tlastsynctimetable.h"
#include "tables/tspacetable.h"
#include "tables/tuploadconflictstable.h"
#include "tdatabasefoldertest.h"
#include "tservicestandin.h"
#include "transport/ttransporthttpclientsidetx.h"
#include "webservice/tclizorbelserver_markers.h"
#include "webservice/twebuserqueryservice.h"
#include "xml/tspacexml.h"

#include <apr_time.h>

#include <gtest/gtest.h>

using Cli = TCliZorbelServer;
static const std::string kUser = "u1";
const int32_t kSlot = 1900000000;

// The parameter has 64 bits, so a 32-bit argument is widened before the multiplication; kSlot in
// microseconds is 1900000000000000, far beyond 32 bits.
inline TTimestamp seconds(int64_t s)
{
    return TTimestamp(s * APR_USEC_PER_SEC);
}

class PendingActions : public TDatabaseFolderTest
{
protected:
    PendingActions() : TDatabaseFolderTest("webactions") {}

    void SetUp() override
    {
        TDatabaseFolderTest::SetUp();
        // The scale is shared by the whole process, so the old value is kept and put back in
        // TearDown.
        oldScale = TTimings::scale();
        // Time-outs long enough for the stand-in on a loaded machine.
        TTimings::setScale(0.5);
        host = installFakeHost();
        host->addUser(kUser, account("z1", "pw-1", "ann@x.org"));
        // Without a connected user a marker is only stored and nothing is sent.
        host->setConnected(kUser, true);
        TTransportHttpClientSideTx::setCaFile(TServiceStandIn::caFile());
        TIfZorbelServerBase::resetRetryCount();
        // The factories turn stored rows back into marker objects, which the replay after a
        // restart depends on.
        Cli::registerPendingActionFactories();
        // Ann's password equals the one stored for kUser, so the signed requests are accepted. Bob
        // is the user whom the contact queries can find.
        standin.reset(new TServiceStandIn(true, {{"z1", "ann@x.org", "pw-1", "Ann", "Lee"},
                                                 {"z2", "bob@x.org", "pw-2", "Bob", "Ray"}}));
        ASSERT_TRUE(standin->running());
        startClient();
    }

    void TearDown() override
    {
        // The client goes first, while the service it talks to is still there.
        client.reset();
        standin.reset();
        TUserQueryService::install(nullptr);
        TTimings::setScale(oldScale);
        TDatabaseFolderTest::TearDown();
    }

    void declare() override
    {
        mgr->registerSchema(kUser, TContactTable::schema());
        mgr->registerSchema(kUser, TObservedTable::UpdateTimeTable::schema());
        mgr->registerSchema(kUser, TFreeBusyTable::schema());
        mgr->registerSchema(kUser, TGroupInfoTable::schema());
        mgr->registerSchema(kUser, TGroupMemberTable::schema());
        mgr->registerSchema(kUser, TLastSyncTimeTable::schema());
        TAccessRequestTable::registerSchemas(*mgr, kUser);
        TSpaceTable::registerSchemas(*mgr, kUser);
        mgr->registerSchema(kUser, TPendingActionTable::schema());
        TXMLDbAdapter::Registry& registry = TXMLDbAdapter::getRegistry();
        // Adapters go into one registry, under the user's name, while the schemas above belong to
        // the database manager of the fixture.
        registry.registerAdapter(kUser, std::make_shared<TContactTable::TContactDbAdapter>(kUser));
        TSpaceTable::registerAdapter(kUser);
        TAccessRequestTable::registerAdapters(kUser);
    }

    void startClient()
    {
        Cli::Settings settings;
        settings.secureUrl = standin->baseUrl();
        // The counter gives each client within a test a different plain address: /plain1 at
        // set-up, /plain2 after the first restart.
        settings.plainUrl = "http://127.0.0.1:" + std::to_string(standin->port()) + "/plain" + std::to_string(++clients);
        client.reset(new Cli(settings));
        ASSERT_TRUE(client->Initialize());
        client->Start();
    }

    // What a restart does: the databases closed and opened again, a new
    // client, and the stored actions made anew from their rows and replayed.
    void restartAndReplay()
    {
        // The client must be gone before the databases are closed, or a late answer could still
        // reach for their tables.
        client.reset();
        reopen();
        startClient();
        TPendingAction::executeAll(TPendingAction::findByGroup(kUser, 0));
    }

    // Counts the same group that restartAndReplay() executes, so zero means that a restart would
    // have nothing to replay.
    size_t stored() { return TPendingAction::findByGroup(kUser, 0).size(); }

    size_t receivedOf(const std::string& type) { return standin->receivedOf(type); }

    std::string bodyOf(const std::string& type)
    {
        // The loop does not stop at a match, so the last request of the type wins. With several
        // attempts that is the newest one; with none the result is empty.
        std::string body;
        for (const auto& entry : standin->received())
            for (const auto& t : entry["types"])
                if (t == type)
                    body = entry["body"];
        return body;
    }

    std::string addContact(const std::string& first, const std::string& email)
    {
        TContact contact;
        contact.firstName = first;
        contact.lastName = "Test";
        contact.email.pri = email;
        return TContactTable(kUser).addContact(contact);
    }

    // An invitation needs this row besides the contact. It is stored under the contact's id, so
    // the contact has to be added first.
    void addOutgoingRequest(const std::string& contactId)
    {
        TAccessRequest request;
        request.contactID = contactId;
        TXMLDoc doc("Request");
        TSerialXML::toMessage(request, doc, "/");
        ASSERT_TRUE(TAccessRequestTable::DbEntry(kUser, TAccessRequest::OUTGOING, contactId).save(doc));
    }

    // A space of Ann's with Bob, proposed for one half hour.
    void addSpace(const std::string& guid)
    {
        TSpaceXML space("Space", nullptr);
        space.guid = guid;
        space.summary = "Plan";
        space.originalSpaceTimes.resize(1);
        space.originalSpaceTimes.at(0).start.set(seconds(kSlot));
        space.originalSpaceTimes.at(0).end.set(seconds(kSlot + 1800));
        // The order is used by the tests: the host is participant 0 and Bob is participant 1.
        space.participants.resize(2);
        space.participants.at(0).type = PARTICIPANT_HOST;
        space.participants.at(0).email = "ann@x.org";
        space.participants.at(0).zorbelId = "z1";
        space.participants.at(1).type = PARTICIPANT_BUDDY;
        space.participants.at(1).email = "bob@x.org";
        space.participants.at(1).zorbelId = "z2";
        TXMLDoc doc("Space");
        TSerialXML::toMessage(space, doc, "/");
        ASSERT_TRUE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, guid).save(doc));
    }

    // Events last one hour. One that starts at kSlot - 600 ends at kSlot + 3000 and so covers the
    // whole half hour of the space.
    void addOwnEvent(const std::string& id, int32_t start, TBusyStatus status)
    {
        TCalendarEvent event;
        event.eventID = id;
        event.contactID = TFreeBusyTable::kLocalContact;
        event.srcID = "src-" + id;
        event.dtStart.set(seconds(start));
        event.dtEnd.set(seconds(start + 3600));
        event.busyStatus = status;
        TXMLDoc doc("Event");
        TSerialXML::toMessage(event, doc, "/");
        ASSERT_TRUE(TFreeBusyTable::DbEntry(kUser, id).save(doc));
    }

    TSpaceXML loadSpace(const std::string& guid)
    {
        TSpaceXML space("Space", nullptr);
        TXMLDoc doc;
        // ASSERT_TRUE returns without a value and does not compile in a function that returns one.
        // A missing row therefore fails the test but does not stop it.
        EXPECT_TRUE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, guid).load(doc));
        TSerialXML::fromMessage(space, doc, "/Space");
        return space;
    }

    std::shared_ptr<FakeHost> host;
    std::unique_ptr<TServiceStandIn> standin;
    std::unique_ptr<Cli> client;
    double oldScale = 1;
    int clients = 0;
};
