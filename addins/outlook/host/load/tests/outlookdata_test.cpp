/*
 * Checks what loading the calendar and contacts folders yields: two maps by instance key on
 * success, no maps on failure. Some tests load straight from the file-backed mailbox; others put a
 * ScriptedSession between, which injects busy or failing answers and records table calls in order.
 * The object loads in its constructor, so mailbox, script and log capture must be ready before
 * load() is called. Row counts show that waiting loses no row, and call sequences show when a step
 * is retried or given up.
 */
#include "host/load/outlookdata.h"

#include "loadfixture.h"
#include "scriptedtables.h"

#include "platform/propertysets.h"
#include "tlogcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace wexmar {
namespace {

using test::ScriptedSession;

const HResult BUSY = MAPI_E_BUSY_RESULT;
const HResult FAIL = E_FAIL_RESULT;

class Loader : public test::LoadFixture
{
protected:
    // Sixty current appointments and three contacts.
    void fill()
    {
        std::vector<MailboxDriver::Appointment> appointments;
        // Sixty is more than one read's worth: the calendar comes in reads of 50 and 10, then an
        // empty one that ends it.
        for (int i = 0; i < 60; ++i)
            appointments.push_back(single("a" + std::to_string(i), at(2026, 12, 17, 10), at(2026, 12, 17, 11)));
        ASSERT_EQ(60u, driver->addAppointments(appointments).size());
        ASSERT_EQ(3u, driver->addContacts({contact("Cy", "cy@example.com"), contact("Al", "al@example.com"),
                                           contact("Bo", "bo@example.com")})
                          .size());
    }
    std::unique_ptr<OutlookData> load(Session& session)
    {
        return std::make_unique<OutlookData>(getLogger("addin"), session, *owner().clock);
    }
    // An empty list gives an empty string, which is what cases that stop before the first logged
    // call expect.
    static std::string joined(const std::vector<std::string>& calls)
    {
        std::string out;
        for (const auto& call : calls)
            out += (out.empty() ? "" : " ") + call;
        return out;
    }
};

TEST_F(Loader, ReadsBothFoldersWholeKeyedByInstanceKey)
{
    MailboxDriver::Contact known = contact("Known", "known@example.com");
    known.zorbelId = "c-17";
    const auto contactIds = driver->addContacts({contact("New", "new@example.com"), known});
    const std::string current = driver->addAppointment(single("current", at(2026, 12, 17, 10), at(2026, 12, 17, 11)));
    // A calendar item without times cannot be read; the load goes on.
    driver->addItem(MailFolder::Calendar, {});
    TLogCapture log("addin");
    auto data = load(*owner().session);
    ASSERT_TRUE(data->appointments());
    ASSERT_TRUE(data->contacts());
    ASSERT_EQ(1u, data->appointments()->size());
    const auto& appointment = *data->appointments()->begin();
    // The entry id is hexadecimal text, so its last eight characters are the last four bytes; map
    // keys are lower case, hence the conversion.
    std::string key(current.end() - 8, current.end());
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    EXPECT_EQ(key, appointment.first) << "the last four bytes of the entry id";
    EXPECT_EQ("current", appointment.second->GetSubject());
    ASSERT_EQ(2u, data->contacts()->size());
    std::vector<std::string> unique;
    for (const auto& entry : *data->contacts()) {
        EXPECT_EQ(entry.first, entry.second->GetInstanceKey());
        unique.push_back(entry.second->GetUniqueId());
    }
    // The maps are keyed by instance key, which says nothing about the order of unique ids;
    // sorting puts the empty id of the contact without a zorbelId first.
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ((std::vector<std::string>{"", "c-17"}), unique);
    // Two calendar items are counted here, the timeless one included, although the map holds one.
    EXPECT_TRUE(log.contains("Loaded 2 appointments and 2 contacts.", "INFO"));
    EXPECT_TRUE(log.contains("Error processing item; the data for this item is missing or bad.", "WARN"));
    EXPECT_TRUE(log.contains("Finished retrieving Outlook data.", "INFO"));
    EXPECT_NE(0u, data->tags().zorbelId);
    // Both contacts have a first address, so its named property resolves; the unused second slot
    // stays 0.
    EXPECT_NE(0u, data->tags().email[0]);
    EXPECT_EQ(0u, data->tags().email[1]) << "no contact has a second address";
}

TEST_F(Loader, EmptyFoldersGiveTwoEmptyMaps)
{
    auto data = load(*owner().session);
    // An empty folder gives a map with nothing in it; a null map would mean the load failed.
    ASSERT_TRUE(data->appointments());
    ASSERT_TRUE(data->contacts());
    EXPECT_TRUE(data->appointments()->empty());
    EXPECT_TRUE(data->contacts()->empty());
}

TEST_F(Loader, OnlyTheColumnsTheTableHasAreAskedFor)
{
    // The order matters: the mailbox is kept between passes, so the appointment with a zone has to
    // come second, or the pass without one would find the column too.
    for (bool zoned : {false, true}) {
        SCOPED_TRACE(zoned);
        MailboxDriver::Appointment a = single("a", at(2026, 12, 17, 10), at(2026, 12, 17, 11));
        a.hasOrganizerZone = zoned;
        a.organizerZone = newYork();
        driver->addAppointment(a);
        ScriptedSession session(*owner().session);
        auto data = load(session);
        ASSERT_TRUE(data->appointments());
        const auto& columns = session.calendarColumns;
        const auto has = [&](uint32_t tag) { return std::find(columns.begin(), columns.end(), tag) != columns.end(); };
        EXPECT_TRUE(has(data->tags().startWhole));
        EXPECT_TRUE(has(data->tags().busyStatus));
        EXPECT_EQ(zoned, has(data->tags().timeZoneStruct));
        EXPECT_FALSE(has(PR_LONGTERM_ENTRYID_FROM_TABLE));
        // The fixed columns lead in this order whatever optional ones follow; the slice needs at
        // least seven columns.
        EXPECT_EQ((std::vector<uint32_t>{PR_ENTRYID, PR_INSTANCE_KEY, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME,
                                         data->tags().zorbelId, PR_SUBJECT_A, PR_SUBJECT_W}),
                  std::vector<uint32_t>(columns.begin(), columns.begin() + 7));
    }
}

TEST_F(Loader, AMailboxThatCannotBeReadFailsTheLoadWithNoMaps)
{
    driver->addContact(contact("Al", "al@example.com"));
    // The session is taken while the mailbox is still good, so the damage is met by the load
    // itself and not by building the application.
    Session& session = *owner().session;
    std::ofstream(path) << "not a mailbox";
    TLogCapture log("addin");
    auto data = load(session);
    EXPECT_FALSE(data->appointments());
    EXPECT_FALSE(data->contacts());
    EXPECT_TRUE(log.contains("GetPropertyIDForName failed [Calendar]: -2147467259", "ERROR")) << log.all();
}

TEST_F(Loader, TheStandInsOwnBusyAnswersAreWaitedOutWithoutLosingARow)
{
    fill();
    // The sort, then the first two reads of the calendar.
    driver->setBusyAnswers(3);
    TLogCapture log("addin");
    auto data = load(*owner().session);
    ASSERT_TRUE(data->appointments());
    EXPECT_EQ(60u, data->appointments()->size());
    EXPECT_EQ(3u, data->contacts()->size());
    // Each busy answer costs one wait: one for the sort, which isn't repeated after a good wait,
    // and one for each busy read, which is.
    int waits = 0;
    for (const auto& text : log.texts())
        waits += text == "MAPI table busy; waiting one second..." ? 1 : 0;
    EXPECT_EQ(3, waits);
}

TEST_F(Loader, BusyAndFailingTablesAreWaitedForOrReported)
{
    struct Case
    {
        const char* name;
        test::TableScript script;
        bool loaded;
        // Expected Sort, Wait, Status and Query calls in order; column and restriction calls are
        // not recorded, so refused columns leave an empty string.
        const char* calls;
        const char* logLevel;
        const char* logText;
    };
    // Three calendar reads return 50, 10 and no rows; two contact reads return 3 and none.
    const char* plainReads = "Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok Contacts.Query:ok Contacts.Query:ok";
    // The cases keep pointers into this string, so it has to outlive them.
    const std::string sortOk = std::string("Contacts.Sort:ok ") + plainReads;
    // Take the later busy read, {0, BUSY}: the first Calendar.Query passes and returns 50 rows,
    // the second is answered busy, the wait succeeds, and the repeated read returns the other 10
    // before an empty one ends the folder. A failed wait has two outcomes: after a busy read the
    // read is tried again, after a busy sort the sort is given up and the default order kept.
    const Case cases[] = {
        {"nothing busy", {}, true, sortOk.c_str(), "INFO", "Finished retrieving Outlook data."},
        {"a busy sort is waited for once", {{"Contacts.Sort", {BUSY}}}, true,
         "Contacts.Sort:busy Contacts.Wait:ok Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok "
         "Contacts.Query:ok Contacts.Query:ok",
         "INFO", "MAPI wait completed with result 0 and status 0"},
        {"a wait still busy sorts again", {{"Contacts.Sort", {BUSY}}, {"Contacts.Wait", {BUSY}}}, true,
         "Contacts.Sort:busy Contacts.Wait:busy Contacts.Sort:ok Calendar.Query:ok Calendar.Query:ok "
         "Calendar.Query:ok Contacts.Query:ok Contacts.Query:ok",
         "INFO", "MAPI table busy; waiting one second..."},
        {"a failed sort keeps the default sort", {{"Contacts.Sort", {FAIL}}}, true,
         "Contacts.Sort:fail Contacts.Status:ok Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok "
         "Contacts.Query:ok Contacts.Query:ok",
         "WARN", "m_mapiTableContacts->SortTable failed: -2147467259 Using default sort."},
        {"a failed wait after a busy sort", {{"Contacts.Sort", {BUSY}}, {"Contacts.Wait", {FAIL}}}, true,
         "Contacts.Sort:busy Contacts.Wait:fail Contacts.Status:ok Calendar.Query:ok Calendar.Query:ok "
         "Calendar.Query:ok Contacts.Query:ok Contacts.Query:ok",
         "INFO", "Status of contacts table is 0; type is 2"},
        {"no status after a failed sort", {{"Contacts.Sort", {FAIL}}, {"Contacts.Status", {FAIL}}}, true,
         "Contacts.Sort:fail Contacts.Status:fail Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok "
         "Contacts.Query:ok Contacts.Query:ok",
         "WARN", "Failed to get contact table status"},
        {"the first read busy", {{"Calendar.Query", {BUSY}}}, true,
         "Contacts.Sort:ok Calendar.Query:busy Calendar.Wait:ok Calendar.Query:ok Calendar.Query:ok "
         "Calendar.Query:ok Contacts.Query:ok Contacts.Query:ok",
         "INFO", "Processing 50 entries."},
        {"a later read busy", {{"Calendar.Query", {0, BUSY}}}, true,
         "Contacts.Sort:ok Calendar.Query:ok Calendar.Query:busy Calendar.Wait:ok Calendar.Query:ok "
         "Calendar.Query:ok Contacts.Query:ok Contacts.Query:ok",
         "INFO", "Processing 10 entries."},
        {"a failed wait reads again", {{"Contacts.Query", {BUSY}}, {"Contacts.Wait", {FAIL}}}, true,
         "Contacts.Sort:ok Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok Contacts.Query:busy "
         "Contacts.Wait:fail Contacts.Query:ok Contacts.Query:ok",
         "INFO", "MAPI wait completed with result -2147467259"},
        {"a failed calendar read", {{"Calendar.Query", {0, FAIL}}}, false,
         "Contacts.Sort:ok Calendar.Query:ok Calendar.Query:fail", "ERROR", "CalendarRefreshAll failed"},
        {"a failed contacts read", {{"Contacts.Query", {FAIL}}}, false,
         "Contacts.Sort:ok Calendar.Query:ok Calendar.Query:ok Calendar.Query:ok Contacts.Query:fail", "ERROR",
         "ContactsRefreshAll failed"},
        {"a restriction that stays", {{"Contacts.Restrict", {FAIL}}}, true, sortOk.c_str(), "WARN",
         "Couldn't remove contact restrictions: -2147467259"},
        {"calendar columns refused", {{"Calendar.SetColumns", {FAIL}}}, false, "", "ERROR",
         "mapiTableCalendar->SetColumns failed: -2147467259"},
        {"contacts columns refused", {{"Contacts.SetColumns", {FAIL}}}, false, "", "ERROR",
         "mapiTableContacts->SetColumns failed: -2147467259"},
    };
    fill();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new wrapper per case starts with empty records; the mailbox underneath is filled once
        // and shared.
        ScriptedSession session(*owner().session);
        // Answers are popped from the session's own copy, so the case table stays as written.
        session.script = c.script;
        TLogCapture log("addin");
        auto data = load(session);
        EXPECT_EQ(c.loaded, data->appointments() != nullptr);
        // A failed contacts read drops the appointments too, though the calendar was read to its
        // end by then.
        EXPECT_EQ(c.loaded, data->contacts() != nullptr);
        if (c.loaded) {
            EXPECT_EQ(60u, data->appointments()->size()) << "no row lost";
            EXPECT_EQ(3u, data->contacts()->size());
        }
        EXPECT_EQ(c.calls, joined(session.calls));
        EXPECT_TRUE(log.contains(c.logText, c.logLevel)) << log.all();
    }
}

}
}
