/*
 * Drives the add-in's server in process: ask builds a request, hands it straight to the command
 * listener and reads the response that sendResponse has kept. Recording seams and a recording task
 * environment stand in for the runtime's outward calls and write a text for each recorded call
 * into a shared log. SetUp makes or reuses one account, logs in for a session and clears stored
 * contacts, events and pending actions, so that tests do not see each other's leavings. The other
 * helpers write contacts, read the tables back as sorted text, and build XML bodies for requests.
 */
#include "addinsvrtest.h"

#include "base/ttimings.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "database/tpendingaction.h"
#include "platform/tdataprotection.h"
#include "tables/tcontacttable.h"
#include "tables/tfreebusytable.h"
#include "tcalllog.h"
#include "tdatafolderenvironment.h"
#include "xml/taccountxml.h"
#include "xml/tcalendarevent.h"
#include "xml/tcontact.h"
#include "xml/tcontactlist.h"
#include "xml/tstatusentryxml.h"

#include <algorithm>
#include <functional>
#include <atomic>

namespace {

TCallLog calls;
// The answer peerHasLocalUser gives; SetUp puts it back to false.
std::atomic<bool> peerKnowsUser{false};

void record(const std::string& call)
{
    calls.add(call);
}

// Records its run and stays stored.
class RecordingAction : public TPendingAction
{
public:
    // A type 12 action for item s1 is recorded as run:12:s1. It does not clear itself, so
    // storedActions can still list it after a run.
    void execute() override { record("run:" + std::to_string(getType()) + ":" + getItemId()); }
};

class RecordingSeams : public TRuntimeSeams
{
public:
    void registerPendingActionFactories() override
    {
        const auto factory = std::make_shared<TPendingAction::FactoryTemplate<RecordingAction>>();
        for (int type : {TPENDING_WEB_QUERY_USER, TPENDING_WEB_CHECK_EVENT_CONFLICT, TPENDING_P2P_ACCESS_NOTIF})
            TPendingAction::registerFactory(type, 0, factory);
        for (int type : {TPENDING_ADDIN_REMOTE_ACCESS_CHANGE, TPENDING_ADDIN_ADD_CALENDAR_EVENT})
            TPendingAction::registerFactory(type, 1, factory);
    }
    bool peerHasLocalUser(const std::string&) override { return peerKnowsUser.load(); }
    void addContactToAddin(const std::string&, const TContact& contact) override
    {
        record("add:" + contact.email.pri.get());
    }
    bool updateBuddyGroupTimestamp(const std::string&, const TTimestamp&) override
    {
        record("buddies");
        return true;
    }
    void setFreeBusyLastUpdate(const std::string&, const std::string&) override { record("fbfile"); }
    // Not recorded: the address is made from the contact id alone, so a test can work it out
    // beforehand.
    std::string contactFreeBusyUrl(const std::string&, const std::string& contactId) override
    {
        return "http://127.0.0.1/fb/" + contactId;
    }
    void revokeContactAccess(const std::string&, const std::string& contactId) override
    {
        record("revoke:" + contactId);
    }
    void queueRemoteStatusChange(const std::string&, const std::string& srcId, const std::string& address) override
    {
        record("status:" + srcId + ":" + address);
    }
};

class RecordingTaskEnvironment : public TTaskFsm::Environment
{
public:
    void addinHello(const std::string&, const TTimestamp&) override { record("hello"); }
};

// Installed before any test makes a user context, which keeps the seams it
// was made with.
class SeamsEnvironment : public ::testing::Environment
{
public:
    // Global environments are set up before the first test's SetUp, in time for the getUserContext
    // call there.
    void SetUp() override
    {
        TRuntimeRoot::instance().setSeams(std::make_shared<RecordingSeams>());
        TTaskFsm::setEnvironment(std::make_shared<RecordingTaskEnvironment>());
    }
};
::testing::Environment* const seamsEnvironment = ::testing::AddGlobalTestEnvironment(new SeamsEnvironment);

}

std::vector<std::string> addinCalls()
{
    return calls.all();
}

void forgetAddinCalls()
{
    calls.clear();
}

void setPeerKnowsUser(bool known)
{
    peerKnowsUser.store(known);
}

AddinTestServer::AddinTestServer() : TSvrRuntimeAddin(nullptr, nullptr)
{
    Initialize();
}

void AddinTestServer::sendResponse(TCommandMsgBase&, std::unique_ptr<TResponse> response)
{
    _last = std::move(response);
}

// Returns the response's status, or -1 when none was sent by the time onMessage returned.
int AddinTestServer::ask(const std::string& url, const std::string& method, const std::vector<std::string>& records,
                         bool async)
{
    std::unique_ptr<TCommandMsgBase> message(new TRequest(url, method));
    for (const std::string& text : records) {
        TCommandMsgBase record;
        record.fromBuffer(text.c_str(), static_cast<int>(text.size()));
        message->setBodyXML(&record, 0);
    }
    if (async)
        message->setAsync();
    // Otherwise a request that gets no response would show the status of the one before.
    _last.reset();
    getCommandListener()->onMessage(*message);
    return _last ? _last->getStatus(0) : -1;
}

// Reads from the last ask; ZorbelToken is looked up as /TMsg/TRes/ZorbelToken.
std::string AddinTestServer::answer(const std::string& element)
{
    return _last ? _last->getValue("/TMsg/TRes/" + element) : std::string();
}

const char* const AddinServerTest::kUser = "User0701";
const char* const AddinServerTest::kEmail = "dora@example.com";
const char* const AddinServerTest::kZorbelId = "zdora";

// The steps build on each other: the account must exist before the login, and so must the server,
// which login asks.
void AddinServerTest::SetUp()
{
    ASSERT_FALSE(testDataRoot().empty());
    TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
    _oldScale = TTimings::scale();
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // The account outlives a single test, so it is made just when missing; the handle then has to
    // be looked up again before setRegistered can use it.
    if (!accounts.findUser(kUser, user)) {
        TAccountXML account;
        account.pwd = "pw";
        account.email.pri = kEmail;
        std::string freeBusy;
        ASSERT_TRUE(accounts.addUser(kUser, account, freeBusy));
        ASSERT_TRUE(accounts.findUser(kUser, user));
        user->setRegistered(kZorbelId, TLocalUser::Authentication());
    }
    ASSERT_NE(TRuntimeRoot::instance().getUserContext(kUser), nullptr);
    // Another test of the program may have registered the real classes.
    TRuntimeRoot::instance().getSeams().registerPendingActionFactories();
    server = std::make_unique<AddinTestServer>();
    session = login(kEmail, "pw");
    ASSERT_FALSE(session.empty());
    _base = "/Session/" + session;
    // What an earlier test left does not count.
    TContactTable::DbEntries(kUser, "Contacts.ContactID<>''").remove();
    TFreeBusyTable::DbEntries(kUser, "EventID<>''").remove();
    for (int group : {0, 1})
        for (const auto& action : TPendingAction::findByGroup(kUser, group))
            action->clear();
    // These two come last, so that calls recorded during the login and the clearing above do not
    // show up in the test.
    setPeerKnowsUser(false);
    forgetAddinCalls();
}

void AddinServerTest::TearDown()
{
    server.reset();
    // The account stays for the next test, so its sessions have to be ended here.
    TRuntimeRoot::instance().getSessionMgr().endSessionsOf(kUser);
    // The scale is shared by the whole process, so a test's own setting must not reach the next
    // one.
    TTimings::setScale(_oldScale);
}

// A status other than 200 gives an empty token, which SetUp takes as a failure.
std::string AddinServerTest::login(const std::string& email, const std::string& password)
{
    const int status = server->ask("/Login", "POST",
                                   {"<Login><Pwd>" + password + "</Pwd><Email>" + email + "</Email></Login>"});
    return status == 200 ? server->answer("ZorbelToken") : std::string();
}

// Without a zorbelId the contact gets no buddy status, and remoteAccess is ignored. Otherwise the
// contact is saved first and the status then names it by contactID.
void AddinServerTest::addContact(const std::string& contactId, const std::string& srcId, const std::string& primary,
                                 const std::vector<std::string>& alternates, const std::string& zorbelId,
                                 int remoteAccess)
{
    TContact contact;
    contact.contactID.set(contactId);
    contact.srcID.set(srcId);
    contact.email.pri = primary;
    contact.email.alts.resize(alternates.size());
    for (std::size_t i = 0; i < alternates.size(); ++i)
        contact.email.alts.at(i) = alternates[i];
    TContactTable::DbEntry entry(kUser, 0, contactId);
    TSerialXML::save(entry, contact);
    if (zorbelId.empty())
        return;
    TStatusEntryXML status;
    status.contactID = contactId;
    status.zorbelID = zorbelId;
    status.onZorbel.set(true);
    status.remoteAccess = static_cast<TAccessLevel>(remoteAccess);
    // A failed ASSERT leaves just this helper; the calling test goes on.
    ASSERT_TRUE(TContactTable(kUser).writeBuddyStatus(status));
}

namespace {
TContactList storedContacts(const std::string& userId)
{
    TContactList contacts;
    TContactTable::DbEntries entries(userId, std::string());
    TSerialXML::load(entries, contacts);
    return contacts;
}
}

// Sorted, so a comparison does not hang on the order the rows come in.
std::vector<std::string> AddinServerTest::contactIds()
{
    TContactList contacts = storedContacts(kUser);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < contacts.size(); ++i)
        ids.push_back(contacts.at(i).contactID.get());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Gives the primary address and then the alternates: p with alternates a and b reads p|a|b. A
// contact that is not stored gives an empty text.
std::string AddinServerTest::addressesOf(const std::string& contactId)
{
    TContact contact;
    TContactTable::DbEntry entry(kUser, 0, contactId);
    if (!entry.exists())
        return std::string();
    TSerialXML::load(entry, contact);
    std::string text = contact.email.pri.get();
    for (std::size_t i = 0; i < contact.email.alts.size(); ++i)
        text += "|" + contact.email.alts.at(i).get();
    return text;
}

std::string AddinServerTest::srcIdOf(const std::string& contactId)
{
    return TContactTable(kUser).getSrcId(contactId);
}

// Each event becomes its id, source id and contact id with slashes between, so event e1 with
// source s1 and no contact reads e1/s1/.
std::vector<std::string> AddinServerTest::events()
{
    TCalendarEventList events;
    {
        TFreeBusyTable::DbEntries entries(kUser, std::string());
        TSerialXML::load(entries, events);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < events.size(); ++i)
        out.push_back(events.at(i).eventID.get() + "/" + events.at(i).srcID.get() + "/" +
                      events.at(i).contactID.get());
    std::sort(out.begin(), out.end());
    return out;
}

// Covers groups 0 and 1. The order is that of text, so 12:a comes before 9:a.
std::vector<std::string> AddinServerTest::storedActions()
{
    std::vector<std::string> out;
    for (int group : {0, 1})
        for (const auto& action : TPendingAction::findByGroup(kUser, group))
            out.push_back(std::to_string(action->getType()) + ":" + action->getItemId());
    std::sort(out.begin(), out.end());
    return out;
}

// An empty contactId or srcId leaves its element out altogether instead of sending it empty.
// Nothing is escaped, so the arguments must be fit for XML as they are.
std::string AddinServerTest::contactXml(const std::string& primary, const std::string& srcId,
                                        const std::vector<std::string>& alternates, const std::string& contactId)
{
    std::string alts;
    for (const std::string& alternate : alternates)
        alts += "<Alt>" + alternate + "</Alt>";
    return "<Contact><FirstName>F</FirstName><LastName>L</LastName><Email><Pri>" + primary + "</Pri><Alts>" + alts +
           "</Alts></Email>" + (contactId.empty() ? "" : "<ContactID>" + contactId + "</ContactID>") +
           (srcId.empty() ? "" : "<SrcID>" + srcId + "</SrcID>") + "<Status>000</Status></Contact>";
}

// DtEnd is start plus 60: 1000 gives 1060. Unlike in contactXml, an empty eventId still sends its
// element.
std::string AddinServerTest::eventXml(const std::string& srcId, int start, const std::string& eventId)
{
    return "<Event><EventID>" + eventId + "</EventID><ContactID></ContactID><DtStart>" + std::to_string(start) +
           "</DtStart><DtEnd>" + std::to_string(start + 60) + "</DtEnd><SrcID>" + srcId +
           "</SrcID><BusyStatus>B</BusyStatus></Event>";
}

// An empty list gives an Events element with nothing in it.
std::string AddinServerTest::eventsXml(const std::vector<std::string>& events)
{
    std::string text = "<Events>";
    for (const std::string& event : events)
        text += event;
    return text + "</Events>";
}
