/*
 * Checks how the add-in catches up with the runtime through SyncSinceDate, AuditDB and the round
 * that a hello starts. Tests arrange items through MailboxDriver, whose clock dates them, then run
 * a round and read the outcome from calls() and bodyOf(). What is still owed to the runtime is
 * kept between rounds in the registry values OOS, ItemLastModTime and LastAudit and in the
 * DeletedItems lists. refuse() chooses which requests fail, and the tests check that owed work is
 * dropped only after it was accepted.
 */
#include "onlineaddinfixture.h"

#include "data/itemlink.h"
#include "host/utilities.h"
#include "link/transport/taddinchannels.h"
#include "platform/datemath.h"
#include "platform/tregistrystore.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace wexmar {
namespace test {
namespace {

const char* const kOutlook = "Software\\Zorbel\\Outlook";

class Synchronisation : public OnlineAddin
{
protected:
    // Local time as an OLE date, counted in days, taken from the add-in's clock and not the
    // machine's.
    double now() { return LocalNow(addin->Clock()); }
    // Returns the first request that holds the text, not the latest, or an empty string if there
    // is none. After a loop over cases it therefore shows the request of the earliest case that
    // sent one.
    std::string bodyOf(const std::string& call)
    {
        for (const std::string& request : runtime->sent())
            if (request.find(call) != std::string::npos)
                return request;
        return std::string();
    }
    // A missing value reads as "absent", which keeps it apart from one stored empty. Going through
    // c_str() ends the text at its first zero character.
    std::string registry(const char* name)
    {
        TRegistryStore::Value value;
        return TRegistryStore::readValue(TRegistryStore::CurrentUser, kOutlook, name, value) ? value.data.c_str()
                                                                                            : "absent";
    }
    void setRegistry(const char* name, const std::string& text)
    {
        ASSERT_TRUE(TRegistryStore::writeValue(TRegistryStore::CurrentUser, kOutlook, name, TRegistryStore::text(text)));
    }
    // ItemLastModTime must exist and be empty; a missing value reads as "absent" and does not
    // count as caught up.
    bool caughtUp() { return registry("OOS") == "FALSE" && registry("ItemLastModTime").empty(); }
    // Fails each request that contains the text anywhere. An empty text is found in every request
    // and would refuse them all, so callers pass "nothing refused" when all should succeed.
    void refuse(const std::string& what)
    {
        runtime->answer([what](const std::string& r) { return r.find(what) != std::string::npos ? "FAIL" : "SUCCESS"; });
    }
    // Clears the list first, since ids kept by an earlier case would otherwise be mixed with the
    // new ones.
    void storeDeleted(int kind, const std::vector<std::string>& ids)
    {
        DeletedItems list(kind);
        list.Clear();
        for (const auto& id : ids)
            list.Add(id);
    }
};

TEST_F(Synchronisation, TheFilterWritesItsDateInTheCLocale)
{
    const auto at = [](int y, int mo, int d, int h, int mi) {
        return DateMath::oleFromSeconds(DateMath::daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60);
    };
    // The rows fix the edges of the format: no leading zero for day or hour, two digits for
    // minutes (9:05AM), midnight as 12:00AM and the hour after noon as 12:59PM.
    const std::pair<double, std::string> cases[] = {
        {at(2007, 1, 5, 15, 4), "5 Jan 2007 3:04PM"},
        {at(2030, 12, 31, 9, 5), "31 Dec 2030 9:05AM"},
        {at(2026, 6, 1, 0, 0), "1 Jun 2026 12:00AM"},
        {at(2026, 6, 1, 12, 59), "1 Jun 2026 12:59PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAddin::SyncFilter(c.first),
                  "( [LastModificationTime] >= '" + c.second + "' ) Or ( [CreationTime] >= '" + c.second + "' )");
}

TEST_F(Synchronisation, ChangesSinceTheTimeGoAsNewOrChangedAndOlderItemsStay)
{
    MailboxDriver driver(mailbox);
    const std::string kept = addContact("kept@example.com");
    const std::string changed = addContact("old@example.com");
    const std::string appointment = addAppointment();
    // An hour after the fixture's clock of 1900000000. What was written above is now older than
    // the time synchronised from, and what is written below is not.
    driver.setClock(1900003600);
    const double since = now();
    MailboxDriver::Contact contact;
    contact.firstName = "Cy";
    contact.emails[0].address = "changed@example.com";
    ASSERT_TRUE(driver.changeContact(changed, contact));
    addContact("new@example.com");
    MailboxDriver::Appointment a;
    a.subject = "Moved";
    a.startUtc = 1900090000;
    a.endUtc = 1900093600;
    ASSERT_TRUE(driver.changeAppointment(appointment, a));
    a.subject = "Fresh";
    driver.addAppointment(a);

    EXPECT_EQ(S_OK_RESULT, addin->SyncSinceDate(since));
    // The order is part of the check: contacts before appointments, new before changed, and
    // deletions last. The two deletion requests are expected although this test stores no
    // deletions.
    EXPECT_EQ(calls(), (std::vector<std::string>{"POST Contacts/AddIn-Multiple", "POST Contacts/AddIn/UpdateMultiple",
                                                 "POST CalendarEvents", "POST CalendarUpdateMultiple",
                                                 "POST Contacts/AddIn/DelMultiple", "POST CalendarDelMultiple"}));
    const std::string added = bodyOf("AddIn-Multiple");
    EXPECT_NE(added.find("new@example.com"), std::string::npos);
    EXPECT_EQ(added.find("kept@example.com"), std::string::npos);
    // The text also fits CalendarUpdateMultiple, but the contacts' update goes out earlier and
    // bodyOf takes the first match.
    EXPECT_NE(bodyOf("UpdateMultiple").find("changed@example.com"), std::string::npos);
    // The closing quote ends the path here, so only a request to CalendarEvents itself matches.
    EXPECT_NE(bodyOf("/CalendarEvents\"").find("Fresh"), std::string::npos);
    const std::string moved = bodyOf("CalendarUpdateMultiple");
    EXPECT_NE(moved.find("Moved"), std::string::npos);
    EXPECT_EQ(moved.find("Fresh"), std::string::npos);
    EXPECT_NE(moved.find("<UID>"), std::string::npos);
}

TEST_F(Synchronisation, StoredDeletionsLeaveTheListOnlyWhenAccepted)
{
    struct Case
    {
        std::string refused;
        std::set<std::string> contactsLeft, appointmentsLeft;
    };
    const Case cases[] = {
        {"", {}, {}},
        {"Contacts/AddIn/DelMultiple", {"c1", "c2"}, {}},
        {"CalendarDelMultiple", {}, {"u1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // An empty id and a repeated one are put in on purpose; only c1 and c2 may be sent or
        // kept.
        storeDeleted(DeletedItems::Contacts, {"c1", "", "c2", "c1"});
        storeDeleted(DeletedItems::Appointments, {"u1"});
        refuse(c.refused.empty() ? "nothing refused" : c.refused);
        const int32_t result = addin->SyncSinceDate(now());
        // One refused deletion request makes the whole round fail, yet the list whose request was
        // accepted is still emptied.
        EXPECT_EQ(result == S_OK_RESULT, c.refused.empty());
        EXPECT_EQ(stored(DeletedItems::Contacts), c.contactsLeft);
        EXPECT_EQ(stored(DeletedItems::Appointments), c.appointmentsLeft);
    }
    const std::string sent = bodyOf("DelMultiple");
    // Read from the first case, where nothing was refused: four ids were added and two went out,
    // without the empty one and the second c1.
    EXPECT_EQ(ClientOfScriptedRuntime::occurrences(sent, "<ContactID>"), 2);
}

TEST_F(Synchronisation, AContactStillInDeletedItemsIsAlsoDeletedByItsAddress)
{
    const std::pair<std::string, bool> cases[] = {{"nothing refused", true}, {"DelByEmail", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string moved = lower(deleteItem(addContact("gone@example.com")));
        // The second id belongs to no item in the mailbox, so there is no address to delete by.
        // That is why one DelByEmail is expected for two ids.
        storeDeleted(DeletedItems::Contacts, {moved, "no-such-item"});
        refuse(c.first);
        const size_t before = calls().size();
        EXPECT_EQ(addin->SyncSinceDate(now()) == S_OK_RESULT, c.second);
        const auto all = calls();
        EXPECT_EQ(std::count(all.begin() + static_cast<long>(before), all.end(), "POST Contacts/AddIn/DelByEmail"), 1);
        // If the deletion by address is refused, only the id it was for stays. "no-such-item"
        // leaves the list, as the deletion by id was accepted.
        EXPECT_EQ(stored(DeletedItems::Contacts), c.second ? std::set<std::string>{} : std::set<std::string>{moved});
    }
    EXPECT_NE(bodyOf("DelByEmail").find("gone@example.com"), std::string::npos);
}

TEST_F(Synchronisation, TheAuditRunsOncePerPeriodAndSendsOnlyRecurringAppointments)
{
    const int64_t local = DateMath::secondsFromOle(now());
    // Local midnight: the remainder by 86400 is the number of seconds passed today.
    const int64_t today = local - local % 86400;
    HostClock& clock = addin->Clock();
    MailboxDriver::Appointment series;
    series.subject = "Daily";
    // Tomorrow at 9:00 local time, converted because the driver takes UTC. The pattern below says
    // the same in local terms: 9.0 / 24 of a day is 0.375, and the days today + 1 to today + 3
    // give the three occurrences.
    series.startUtc = clock.localToUtc(today + 86400 + 9 * 3600);
    series.endUtc = series.startUtc + 1800;
    series.recurring = true;
    series.pattern.recurrenceType = 0;
    series.pattern.interval = 1;
    series.pattern.patternStartDate = DateMath::oleFromSeconds(today + 86400);
    series.pattern.patternEndDate = DateMath::oleFromSeconds(today + 3 * 86400);
    series.pattern.startTime = 9.0 / 24;
    series.pattern.duration = 30;
    series.pattern.occurrences = 3;
    MailboxDriver driver(mailbox);
    driver.addAppointment(series);
    // A single appointment, "Talk", which the audit must leave out.
    addAppointment();
    struct Case
    {
        std::string stored;  // "" absent
        bool runs;
    };
    // The period is seven days, boundary included: exactly 7 * 86400 seconds ago runs, 60 seconds
    // less does not. A missing or unreadable time counts as due.
    const Case cases[] = {
        {"", true},
        {Utilities::FormatRegistryTime(local - 7 * 86400), true},
        {Utilities::FormatRegistryTime(local - 7 * 86400 + 60), false},
        {"not a date", true},
        {Utilities::FormatRegistryTime(local), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setRegistry("LastAudit", c.stored);
        const size_t before = calls().size();
        EXPECT_EQ(S_OK_RESULT, addin->AuditDB());
        EXPECT_EQ(calls().size() - before, c.runs ? 1u : 0u);
        // Only an audit that ran writes the time; otherwise the stored text stays as it was.
        EXPECT_EQ(registry("LastAudit"), c.runs ? Utilities::FormatRegistryTime(local) : c.stored);
    }
    const std::string events = bodyOf("/CalendarEvents\"");
    EXPECT_EQ(ClientOfScriptedRuntime::occurrences(events, "Daily"), 3);
    EXPECT_EQ(events.find("Talk"), std::string::npos);
}

TEST_F(Synchronisation, AnAuditThatCouldNotReadTheMailboxKeepsItsTime)
{
    setRegistry("LastAudit", "");
    // Replaces the mailbox file with text that cannot be read as one. AuditDB still returns
    // success, so the unchanged LastAudit is what shows that the audit remains due.
    std::ofstream(mailbox) << "not a mailbox";
    EXPECT_EQ(S_OK_RESULT, addin->AuditDB());
    EXPECT_EQ(registry("LastAudit"), "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(Synchronisation, AHelloClearsTheOutOfSyncMarkOnlyWhenTheRoundWasAccepted)
{
    struct Case
    {
        std::string refused;
        bool cleared;
    };
    // Any refusal in the round keeps the mark, even one of the closing SyncComplete alone. The
    // accepted round comes last, since it clears the state.
    const Case cases[] = {
        {"Contacts/AddIn/DelMultiple", false},
        {"SyncComplete", false},
        {"nothing refused", true},
    };
    int32_t stamp = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        storeDeleted(DeletedItems::Contacts, {"c1"});
        runtime->client->setOutOfSync(true);
        // One day back, as OLE dates count in days. The mark and the time are set anew for each
        // case, so no case relies on what the one before left.
        runtime->client->setItemLastModTime(now() - 1);
        refuse(c.refused);
        hello(++stamp);
        // The mark goes once the client has read the runtime's answer.
        EXPECT_TRUE(waitUntil([&] { return caughtUp() == c.cleared; })) << registry("OOS");
        EXPECT_EQ(registry("ItemLastModTime").empty(), c.cleared);
        // Deletions are settled by their own request: with only SyncComplete refused, the list is
        // empty although the mark stays.
        EXPECT_EQ(stored(DeletedItems::Contacts).empty(), c.refused != "Contacts/AddIn/DelMultiple");
    }
}

TEST_F(Synchronisation, OutOfSyncWithoutAStoredTimeSynchronisesSinceTheLastAudit)
{
    MailboxDriver driver(mailbox);
    // Audited an hour ago; a contact made since then was never delivered.
    const int64_t local = DateMath::secondsFromOle(now());
    // The audit lies 3600 seconds back, between the two contacts: one is dated 7200 seconds back
    // and must stay out, the other 1800 seconds back and must be sent.
    setRegistry("LastAudit", Utilities::FormatRegistryTime(local - 3600));
    driver.setClock(1900000000 - 7200);
    addContact("before@example.com");
    driver.setClock(1900000000 - 1800);
    addContact("after@example.com");
    // Back to the present, so that the round runs at the time the audit was reckoned from.
    driver.setClock(1900000000);
    runtime->client->setOutOfSync(true);
    setRegistry("ItemLastModTime", "");
    hello(7);
    const std::string added = bodyOf("AddIn-Multiple");
    EXPECT_NE(added.find("after@example.com"), std::string::npos);
    EXPECT_EQ(added.find("before@example.com"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return caughtUp(); })) << registry("OOS");
}

}
}
}
