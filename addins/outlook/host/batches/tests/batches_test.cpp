/*
 * Checks how the batch classes split items into requests, what they do when a send fails, which
 * progress they report and which request and error text belongs to which class. The fixture starts
 * a real client against a scripted runtime that records what it receives. The tests offer items as
 * a folder walk does, call Finish, then count records in the recorded text. Requests pile up
 * within a test, so some tests remember how many there were before a step.
 */
#include "host/batches/bulkcontactsbatch.h"
#include "host/batches/bulkeventsbatch.h"
#include "host/batches/deletedcontactsbatch.h"
#include "host/batches/deletedeventsbatch.h"
#include "host/batches/modifiedcontactsbatch.h"
#include "host/batches/modifiedeventsbatch.h"
#include "host/batches/neweventsbatch.h"
#include "host/batches/newcontactsbatch.h"

#include "platform/tdataprotection.h"
#include "platform/tnamedlock.h"
#include "platform/tregistrystore.h"

#include "../../../client/tests/scriptedclientruntime.h"
#include "tlogcapture.h"
#include "ttempfolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace wexmar {
namespace {

int occurrences(const std::string& text, const std::string& what)
{
    return test::ClientOfScriptedRuntime::occurrences(text, what);
}

// A runtime that answers the log-in, and every other request with the word
// the test picks; the client is started against it with a stored account.
class Batches : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The account has to be stored before the link is made, because the client starts with it.
        // The ASSERT macros end the set-up at the first failure, so client stays null then.
        root = makeTempFolder();
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(test::storeAccount(root));
        link = std::make_unique<test::ClientOfScriptedRuntime>();
        ASSERT_TRUE(link->ready());
        client = link->client.get();
    }
    void TearDown() override
    {
        // The client and its runtime go first, while the variable and the folder they were started
        // with still exist. The raw client pointer dangles from here on.
        link.reset();
        ::unsetenv(TDataProtection::kRootVariable);
        removeFolder(root);
    }
    // The requests other than the log-in, in the order sent.
    std::vector<std::string> sent() { return link->sent(); }
    // Gives contacts distinct first names, "c0", "c1" and so on.
    static TContact contact(int i)
    {
        TContact c;
        c.firstName = "c" + std::to_string(i);
        return c;
    }
    // Offers n contacts the way a walk does; the answers of Add in order.
    template <class Batch>
    std::vector<bool> offer(Batch& batch, int n)
    {
        std::vector<bool> answers;
        for (int i = 0; i < n; ++i) {
            // Add comes before the item enters the list, because Add is what sends a full list and
            // makes room. Its answer therefore concerns the earlier items, not the one about to be
            // added. The item is added even after a false answer, which the failed-send test
            // relies on.
            answers.push_back(batch.Add());
            batch.list().addCopy(contact(i));
        }
        return answers;
    }

    std::string root;
    test::PrivateRuntimeDir dir;
    void answer(test::ClientOfScriptedRuntime::Script script) { link->answer(std::move(script)); }

    std::unique_ptr<test::ClientOfScriptedRuntime> link;
    // Owned by link, not by the fixture.
    TCliRuntimeAddin* client = nullptr;
    TLoggerPtr logger = getLogger("addin.test");
};

TEST_F(Batches, AFullListGoesOutWhenOneMoreItemIsOfferedAndTheRestAtTheFinish)
{
    struct Case
    {
        int offered;
        std::vector<int> requestSizes;
    };
    // With 500 offered, no Add finds a full list, so Finish sends all of them. With 501, the last
    // Add sends 500 and Finish sends 1. With 0, Finish still sends one request, holding no
    // contact.
    for (const Case& c : {Case{500, {500}}, Case{501, {500, 1}}, Case{0, {0}}, Case{1200, {500, 500, 200}}}) {
        // The cases share one runtime, so requests from earlier cases are skipped by their number.
        const size_t before = sent().size();
        NewContactsBatch batch(NewContactsBatch::kCapacity, logger, client);
        for (bool ok : offer(batch, c.offered))
            EXPECT_TRUE(ok);
        EXPECT_TRUE(batch.Finish());
        // The count covers all items offered and is not reset when a list goes out.
        EXPECT_EQ(c.offered, batch.count());
        const auto requests = sent();
        std::vector<int> sizes;
        for (size_t i = before; i < requests.size(); ++i)
            sizes.push_back(occurrences(requests[i], "<Contact>"));
        EXPECT_EQ(c.requestSizes, sizes) << c.offered << " offered";
    }
}

TEST_F(Batches, AFailedSendKeepsTheListAndSendsItAgainWithTheLaterEntries)
{
    int contactRequests = 0;
    // Refuses the first request and accepts those after it.
    answer([&](const std::string&) { return ++contactRequests == 1 ? "FAIL" : "SUCCESS"; });
    TLogCapture log("addin.test");
    NewContactsBatch batch(NewContactsBatch::kCapacity, logger, client);
    // The 501st Add tries to send 500 contacts and is refused. The helper then adds its contact
    // anyway, which leaves 501 in the list.
    const auto answered = offer(batch, 501);
    EXPECT_FALSE(answered.back());
    EXPECT_EQ(501u, batch.list().size());
    EXPECT_TRUE(log.contains("runtime->addContacts failed", "ERROR"));
    // Finish retries with the whole list, so a request may exceed the capacity after a failure.
    // Success empties the list.
    EXPECT_TRUE(batch.Finish());
    EXPECT_TRUE(batch.list().empty());
    const auto requests = sent();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ(500, occurrences(requests[0], "<Contact>"));
    EXPECT_EQ(501, occurrences(requests[1], "<Contact>"));
}

TEST_F(Batches, TheBulkBatchesSendTheTotalAndTheItemsOfferedSoFar)
{
    BulkContactsBatch contacts(BulkContactsBatch::kCapacity, logger, 1200, client);
    offer(contacts, 1200);
    EXPECT_TRUE(contacts.Finish());
    BulkEventsBatch events(BulkEventsBatch::kCapacity, logger, 3, client);
    // The capacity is checked at Add, not while records are appended. The third Add finds 600
    // events, more than the capacity, and sends them in one request; the last 300 wait for Finish.
    for (int i = 0; i < 3; ++i) {
        events.Add();
        // One appointment may give many events.
        events.list().resize(300);
    }
    EXPECT_TRUE(events.Finish());
    std::vector<std::string> progress;
    for (const auto& request : sent()) {
        std::smatch match;
        // Reads the current and total figures from the request's progress element.
        ASSERT_TRUE(std::regex_search(request, match, std::regex("<Progress><cur>(\\d+)</cur><tot>(\\d+)</tot>")))
            << request.substr(0, 400);
        progress.push_back(match[1].str() + "/" + match[2].str() + " " +
                           std::to_string(occurrences(request, "<Contact>") + occurrences(request, "<Event>")));
    }
    // The first request says 501 though it holds 500 contacts: Add counts the item being offered
    // before it sends the list gathered so far. Finish offers nothing new, so its figure equals
    // the number of items offered. For events the figure counts appointments, hence 3/3 beside 600
    // records.
    EXPECT_EQ((std::vector<std::string>{"501/1200 500", "1001/1200 500", "1200/1200 200", "3/3 600", "3/3 300"}),
              progress);
}

TEST_F(Batches, EachBatchSendsItsRequestAndLogsItsFailure)
{
    // Refusing everything makes the Finish of an empty batch fail, so no items are needed to reach
    // the error path.
    answer([](const std::string&) { return "FAIL"; });
    struct Case
    {
        const char* name;
        std::function<bool()> finish;
        const char* request;
        const char* failure;
    };
    const int n = BatchProcessor<TContactList>::kCapacity;
    TCliRuntimeAddin* c = client;
    // New and bulk batches of the same kind share a request path and an error text; progress is
    // what tells them apart. The closing quote in the paths keeps a longer path with the same
    // beginning from matching.
    const Case cases[] = {
        {"new events", [&] { return NewEventsBatch(n, logger, c).Finish(); }, "/CalendarEvents\"", "runtime->addCalendarEvent failed"},
        {"bulk events", [&] { return BulkEventsBatch(n, logger, 0, c).Finish(); }, "/CalendarEvents\"", "runtime->addCalendarEvent failed"},
        {"modified events", [&] { return ModifiedEventsBatch(n, logger, c).Finish(); }, "/CalendarUpdateMultiple\"", "Failed to update calendar events."},
        {"deleted events", [&] { return DeletedEventsBatch(n, logger, c).Finish(); }, "/CalendarDelMultiple\"", "Failed to delete calendar events."},
        {"bulk contacts", [&] { return BulkContactsBatch(n, logger, 0, c).Finish(); }, "/Contacts/AddIn-Multiple\"", "runtime->addContacts failed"},
        {"new contacts", [&] { return NewContactsBatch(n, logger, c).Finish(); }, "/Contacts/AddIn-Multiple\"", "runtime->addContacts failed"},
        {"modified contacts", [&] { return ModifiedContactsBatch(n, logger, c).Finish(); }, "/Contacts/AddIn/UpdateMultiple\"", "Failed to update contacts."},
        {"deleted contacts", [&] { return DeletedContactsBatch(n, logger, c).Finish(); }, "/Contacts/AddIn/DelMultiple\"", "Failed to delete contacts."},
    };
    for (const Case& k : cases) {
        // A fresh capture for each case keeps an earlier case's identical error text from
        // satisfying this one.
        TLogCapture log("addin.test");
        const size_t before = sent().size();
        EXPECT_FALSE(k.finish()) << k.name;
        EXPECT_TRUE(log.contains(k.failure, "ERROR")) << k.name << ": " << log.all();
        const auto requests = sent();
        // Exactly one more request also shows that a refused Finish does not retry by itself.
        ASSERT_EQ(before + 1, requests.size()) << k.name;
        EXPECT_NE(std::string::npos, requests.back().find(k.request)) << k.name << ": " << requests.back().substr(0, 300);
    }
}

}
}
