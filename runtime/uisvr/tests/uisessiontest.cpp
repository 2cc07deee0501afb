/*
 * Gives each test its own server and, on request, a shell, while accounts and their tables stay in
 * the process-wide runtime root between tests. Signing in goes from addAccount through login to
 * signIn, which sets userId and base. The helpers for contacts, stored actions and history work on
 * the tables of userId, so a test signs in before it calls them. TearDown uses userId as well, to
 * end the sessions.
 */
#include "uisessiontest.h"

#include "base/ttimings.h"
#include "core/tlocaluser.h"
#include "core/truntimeroot.h"
#include "database/tdatabase_table.h"
#include "platform/tdataprotection.h"
#include "tables/tcontacttable.h"
#include "tables/thistorytable.h"
#include "tdatafolderenvironment.h"
#include "xml/taccountxml.h"
#include "xml/tcontact.h"
#include "xml/thistoryxml.h"

#include <chrono>
#include <thread>

const char* const UiSessionTest::kAnn = "User0001";
const char* const UiSessionTest::kCat = "User0301";

void UiSessionTest::SetUp()
{
    ASSERT_FALSE(testDataRoot().empty());
    // Set before any account is stored, as the tests add theirs after this.
    TDataProtection::setKeyFile(testDataRoot() + "/config/data.key");
    RecordingAction::clear();
    RecordingSeams::instance().clear();
    server = std::make_unique<UiTestServer>();
}

// Sessions are ended for userId alone; a test that called only login() has to log off itself.
void UiSessionTest::TearDown()
{
    // Other tests of the program see only their own sessions.
    if (!userId.empty())
        TRuntimeRoot::instance().getSessionMgr().endSessionsOf(userId);
    server.reset();
    shell.reset();
    // Cleared after the server and shell are gone, so that what is recorded while they close is
    // dropped too.
    RecordingAction::clear();
    // Without a call of scaleTimings, _oldScale is just its initial 1 and must not replace the
    // real scale.
    if (_scaled)
        TTimings::setScale(_oldScale);
}

void UiSessionTest::addAccount(const std::string& user, const std::string& email, const std::string& password,
                               const std::string& first, const std::string& last)
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle handle;
    // A stored account stays as it is, whatever the other arguments say: if a test added kAnn
    // without names, openAnn's "Ann" and "Lee" are not applied later in the same program.
    if (accounts.findUser(user, handle))
        return;
    TAccountXML account;
    account.pwd = password;
    account.email.pri = email;
    if (!first.empty())
        account.firstName = first;
    if (!last.empty())
        account.lastName = last;
    std::string freeBusy;
    ASSERT_TRUE(accounts.addUser(user, account, freeBusy)) << user;
}

void UiSessionTest::forgetAccounts()
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    std::vector<std::string> ids;
    // The ids are collected first, so no account is removed while the list of them is being read.
    // Accounts stored by other tests go as well.
    accounts.listUsers(ids);
    for (const std::string& id : ids)
        accounts.removeUser(id);
}

std::string UiSessionTest::loginBody(const std::string& email, const std::string& password)
{
    // The values go in unescaped, so they must not contain "&" or "<".
    return "<Login><Pwd>" + password + "</Pwd><Email>" + email + "</Email></Login>";
}

std::string UiSessionTest::login(const std::string& email, const std::string& password)
{
    // ASSERT needs a function that returns void, so a refusal is noted here and the function goes
    // on to return the token.
    EXPECT_EQ(server->ask("/Login", "POST", loginBody(email, password)), 200) << email;
    return server->answer("ZorbelToken");
}

void UiSessionTest::signIn(const std::string& user, const std::string& email, const std::string& password)
{
    // Set before the login, so that TearDown ends the user's sessions even if a check below fails.
    userId = user;
    const std::string token = login(email, password);
    // A failed ASSERT leaves only signIn; the test that called it runs on.
    ASSERT_FALSE(token.empty()) << email;
    base = "/Session/" + token;
    ASSERT_NE(TRuntimeRoot::instance().getUserContext(user), nullptr);
}

void UiSessionTest::open(const std::string& user)
{
    const std::string email = user + "@example.com";
    addAccount(user, email);
    signIn(user, email);
}

void UiSessionTest::openAnn()
{
    addAccount(kAnn, "ann@example.com", "pw", "Ann", "Lee");
    signIn(kAnn, "ann@example.com");
    // What an earlier test of the program left does not count.
    TDatabaseMgr* db = &TRuntimeRoot::instance().getDatabaseMgr();
    // Done after signing in, so rows the login itself may add to these tables are removed too.
    for (const char* table : {"Contacts", "GroupMembers", "History", "PersistentHash"})
        TDatabase::Table(db, kAnn, table).deleteWhere("");
}

void UiSessionTest::openCat()
{
    TAccountMgr& accounts = TRuntimeRoot::instance().getAccountMgr();
    TAccountMgr::UserHandle user;
    // Adding and registering go together: a Cat stored by an earlier test already has the network
    // id.
    if (!accounts.findUser(kCat, user)) {
        addAccount(kCat, "cat@example.com");
        ASSERT_TRUE(accounts.findUser(kCat, user));
        user->setRegistered("zcat", TLocalUser::Authentication());
    }
    ASSERT_NE(TRuntimeRoot::instance().getUserContext(kCat), nullptr);
    // Cut before the login, so the session is opened with the short timings.
    scaleTimings(0.001);
    signIn(kCat, "cat@example.com");
}

void UiSessionTest::restartServer()
{
    // The old server is destroyed before the new one is built; assignment alone would have both
    // alive for a moment.
    server.reset();
    server = std::make_unique<UiTestServer>();
}

void UiSessionTest::startShell()
{
    shell = std::make_unique<ShellStandIn>();
    ASSERT_TRUE(shell->Initialize());
    shell->Start();
}

void UiSessionTest::scaleTimings(double scale)
{
    // Only the first call saves the scale. Starting from 1, calls with 0.001 and then 1000 leave 1
    // in _oldScale, and the second sets 1000 itself, not a product.
    if (!_scaled)
        _oldScale = TTimings::scale();
    _scaled = true;
    TTimings::setScale(scale);
}

void UiSessionTest::addContact(const std::string& id, const std::string& first, const std::string& email,
                               const std::string& zorbelId)
{
    TContact contact;
    contact.contactID.set(id);
    contact.firstName = first;
    contact.lastName = "Doe";
    contact.email.pri = email;
    TXMLDoc doc("");
    TSerialXML::toMessage(contact, doc, "/");
    // Saved straight as a table entry, so the contact has the id the test chose; addContact of the
    // table, used below, answers an id of its own.
    ASSERT_TRUE(TContactTable::DbEntry(userId, 0, id).save(doc));
    if (zorbelId.empty())
        return;
    TStatusEntryXML status;
    // Read, changed and written back, so the other fields of the contact's status are kept.
    ASSERT_TRUE(TContactTable(userId).readBuddyStatusById(id, status));
    status.onZorbel.set(true);
    status.zorbelID = zorbelId;
    ASSERT_TRUE(TContactTable(userId).writeBuddyStatus(status));
}

std::string UiSessionTest::addSharingContact(const std::string& email, int remoteAccess, const std::string& zorbelId)
{
    TContact contact;
    contact.firstName = "F";
    contact.lastName = "L";
    contact.email.pri = email;
    TContactTable table(userId);
    const std::string id = table.addContact(contact);
    TStatusEntryXML status;
    status.contactID = id;
    status.zorbelID = zorbelId;
    // Follows from the id: "" gives false, "z9" gives true.
    status.onZorbel.set(!zorbelId.empty());
    status.remoteAccess.set(remoteAccess);
    EXPECT_TRUE(table.writeBuddyStatus(status));
    return id;
}

TStatusEntryXML UiSessionTest::statusOf(const std::string& contactId)
{
    TStatusEntryXML status;
    EXPECT_TRUE(TContactTable(userId).readBuddyStatusById(contactId, status));
    return status;
}

std::vector<std::string> UiSessionTest::storedActions(const std::string& itemId)
{
    std::vector<std::string> out;
    // Type 7 for item "c1" comes out as "7:c1".
    for (const auto& action : TPendingAction::findByItemId(userId, itemId))
        out.push_back(std::to_string(action->getType()) + ":" + action->getItemId());
    return out;
}

int UiSessionTest::historyOf(int type)
{
    THistoryTable::DbEntries entries(userId, THistoryTable::orderByEntryIdDesc(TDatabase::Condition()));
    THistoryList list;
    TSerialXML::load(entries, list);
    int found = 0;
    for (size_t i = 0; i < list.size(); ++i)
        found += list.at(i).type.get() == type;
    return found;
}

// Called in the middle of a test, it leaves just the records of the steps that follow.
void UiSessionTest::forgetRecords()
{
    RecordingAction::clear();
    RecordingSeams::instance().clear();
}
