/*
 * Runs the whole initial load against a private mailbox and a scripted runtime, then checks what
 * was uploaded, what was returned and what the owner was told. Batches are compared as short
 * strings of kind, entries visited, total entries and records, so one literal covers both progress
 * and content. The fixture's clock stands at 10:00 local time on Wednesday 16 December 2026, and
 * the expected selections depend on it.
 */
#include "host/load/initialload.h"

#include "loadfixture.h"

#include "data/itemlink.h"
#include "tlogcapture.h"

#include "base/tlocktryguard.h"

#include <gtest/gtest.h>

#include <fstream>

namespace wexmar {
namespace {

class InitialLoads : public test::LoadFixture
{
protected:
    // Whether the add-in's lock was free and the flag set as each upload arrived.
    void watchUploads()
    {
        // Both results are sticky: a single upload that finds the lock free or the flag clear
        // changes them for good. With no upload they keep their passing values, so a test has to
        // check uploads() as well.
        answer([this](const std::string&) {
            TLockTryGuard probe(owner().lock);
            std::lock_guard<std::mutex> guard(_seenLock);
            lockFreeDuringUpload = lockFreeDuringUpload || probe.isLocked();
            flagSetDuringUpload = flagSetDuringUpload && initialLoadRunning.load();
            return "SUCCESS";
        });
    }

    std::mutex _seenLock;
    bool lockFreeDuringUpload = false;
    bool flagSetDuringUpload = true;
};

TEST_F(InitialLoads, AnEmptyMailboxSendsAnEmptyBatchOfEachThenStartsTheSinksAndStampsTheAudit)
{
    watchUploads();
    test::RecordingOwner& o = owner();
    EXPECT_EQ(S_OK_RESULT, InitialLoad::InitializeDB(o));
    EXPECT_EQ((std::vector<std::string>{"events 0/0 0", "contacts 0/0 0"}), uploads());
    EXPECT_EQ(1, o.sinkSetups);
    ASSERT_EQ(1u, o.audits.size());
    EXPECT_DOUBLE_EQ(LocalNow(*o.clock), o.audits[0]);
    EXPECT_TRUE(o.flagAtStart);
    EXPECT_TRUE(flagSetDuringUpload);
    EXPECT_FALSE(lockFreeDuringUpload) << "the add-in's lock is held for the whole load";
    EXPECT_FALSE(initialLoadRunning.load());
}

TEST_F(InitialLoads, BatchesOfFiveHundredCarryTheEntriesVisitedOutOfAllEntries)
{
    // Start days run from 17 to 26 December, all after the fixture's clock. With the 30 contacts
    // the total is 1230.
    std::vector<MailboxDriver::Appointment> appointments;
    for (int i = 0; i < 1200; ++i)
        appointments.push_back(single("a" + std::to_string(i), at(2026, 12, 17 + i % 10, 10), at(2026, 12, 17 + i % 10, 11)));
    ASSERT_EQ(1200u, driver->addAppointments(appointments).size());
    std::vector<MailboxDriver::Contact> contacts;
    for (int i = 0; i < 30; ++i)
        contacts.push_back(contact("c" + std::to_string(i), "c" + std::to_string(i) + "@example.com"));
    ASSERT_EQ(30u, driver->addContacts(contacts).size());
    EXPECT_EQ(S_OK_RESULT, InitialLoad::InitializeDB(owner()));
    // The first batch goes out with 500 records once 501 entries have been visited; the next is
    // sent at 1001 and the remaining 200 at 1200. Contacts count from the start again, over the
    // same total.
    EXPECT_EQ((std::vector<std::string>{"events 501/1230 500", "events 1001/1230 500", "events 1200/1230 200",
                                        "contacts 30/1230 30"}),
              uploads());
}

TEST_F(InitialLoads, PastAppointmentsAndContactsWithoutAValidAddressAreNotSent)
{
    driver->addAppointment(single("past", at(2026, 12, 1, 10), at(2026, 12, 1, 11)));
    // This one is over too, three days before the clock, yet it is expected in the upload: the
    // cut-off falls between 1 December and this Sunday.
    driver->addAppointment(single("sunday", at(2026, 12, 13, 7), at(2026, 12, 13, 8)));
    MailboxDriver::Appointment daily = single("daily", at(2026, 12, 14, 9), at(2026, 12, 14, 9, 30));
    daily.recurring = true;
    daily.pattern.recurrenceType = 0;
    daily.pattern.interval = 1;
    daily.pattern.patternStartDate = date(2026, 12, 14);
    // The start time is a fraction of a day: 9.0 / 24 is 0.375, or 09:00.
    daily.pattern.startTime = 9.0 / 24;
    daily.pattern.duration = 30;
    daily.pattern.noEndDate = false;
    daily.pattern.patternEndDate = date(2026, 12, 18);
    daily.pattern.occurrences = 5;
    driver->addAppointment(daily);
    driver->addContacts({contact("valid", "ann@example.com"), contact("invalid", "not an address"),
                         contact("none", "")});
    EXPECT_EQ(S_OK_RESULT, InitialLoad::InitializeDB(owner()));
    // Three appointments and three contacts make the total of 6. The six event records are the
    // Sunday one plus five daily occurrences, 14 to 18 December; of the three contacts visited,
    // one has a valid address.
    EXPECT_EQ((std::vector<std::string>{"events 3/6 6", "contacts 3/6 1"}), uploads());
    const auto requests = sent();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(std::string::npos, requests[0].find("past"));
    EXPECT_NE(std::string::npos, requests[0].find("sunday"));
    EXPECT_EQ(5, occurrences(requests[0], "daily"));
    EXPECT_NE(std::string::npos, requests[1].find("ann@example.com"));
}

TEST_F(InitialLoads, EveryWayOutClearsTheFlagAndOnlySuccessStartsTheSinksAndStampsTheAudit)
{
    struct Case
    {
        const char* name;
        std::function<void(test::RecordingOwner&)> arrange;
        const char* refused;  // the upload the runtime refuses, if any
        HResult result;
        // A refused upload is still listed, as the runtime did receive it.
        std::vector<std::string> uploads;
        const char* logText;
    };
    const Case cases[] = {
        {"success", [](test::RecordingOwner&) {}, nullptr, S_OK_RESULT, {"events 1/2 1", "contacts 1/2 1"},
         "Initializing DB"},
        {"the events refused", [](test::RecordingOwner&) {}, "/CalendarEvents\"", E_FAIL_RESULT, {"events 1/2 1"},
         "runtime->addCalendarEvent failed"},
        {"the contacts refused", [](test::RecordingOwner&) {}, "/Contacts/AddIn-Multiple\"", E_FAIL_RESULT,
         {"events 1/2 1", "contacts 1/2 1"}, "runtime->addContacts failed"},
        {"no NameSpace", [](test::RecordingOwner& o) { o.session = nullptr; }, nullptr, E_FAIL_RESULT, {},
         "The application gave no NameSpace"},
        {"no client", [](test::RecordingOwner& o) { o.client = nullptr; }, nullptr, E_FAIL_RESULT, {},
         "No client of the runtime"},
        {"an unreadable mailbox", [this](test::RecordingOwner&) { std::ofstream(path) << "x"; }, nullptr,
         E_FAIL_RESULT, {}, "error initing MAPI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mailbox of one current appointment and one contact.
        std::ofstream(path, std::ios::trunc).close();
        // With the file gone the driver starts from an empty mailbox, so entries of the case
        // before don't add to the total of 2.
        std::remove(path.c_str());
        driver->setZone(centralEurope());
        driver->setClock(at(2026, 12, 16, 9, 0));
        driver->addAppointment(single("current", at(2026, 12, 17, 10), at(2026, 12, 17, 11)));
        driver->addContact(contact("Al", "al@example.com"));
        test::RecordingOwner o;
        FileApplication application(path, loop);
        FileMailClient mail(path);
        o.session = &application.GetSession();
        o.clock = &mail.clock();
        o.client = client;
        // Has to come after the set-up, as it clears fields assigned just above or overwrites the
        // mailbox file.
        c.arrange(o);
        const char* refused = c.refused;
        answer([refused](const std::string& request) {
            return refused && request.find(refused) != std::string::npos ? "FAIL" : "SUCCESS";
        });
        // The scripted client is shared by the cases and keeps earlier requests, so those are
        // counted here and dropped from the list below.
        const size_t before = uploads().size();
        TLogCapture log("addin");
        EXPECT_EQ(c.result, InitialLoad::InitializeDB(o));
        std::vector<std::string> now = uploads();
        now.erase(now.begin(), now.begin() + std::min(now.size(), before));
        EXPECT_EQ(c.uploads, now);
        EXPECT_FALSE(initialLoadRunning.load());
        // Holds even without a NameSpace, because the owner notes the flag before it hands back
        // the null session.
        EXPECT_TRUE(o.flagAtStart);
        const bool ok = c.result == S_OK_RESULT;
        EXPECT_EQ(ok ? 1 : 0, o.sinkSetups);
        EXPECT_EQ(ok ? 1u : 0u, o.audits.size());
        EXPECT_TRUE(log.contains(c.logText)) << log.all();
    }
}

}
}
