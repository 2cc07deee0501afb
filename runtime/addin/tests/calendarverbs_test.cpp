/*
 * Sends the add-in's calendar requests to the in-process server and judges each by its status, the
 * events then stored and the calls recorded at the seams. The recorded calls are compared in
 * order, so a surplus or misplaced call fails a test too. Id assignment and the update
 * notification are called directly, without a request, to pin down their rules apart from storage.
 */
#include "addinsvrtest.h"

#include "addin/tsvrruntimeaddin_calendar.h"
#include "core/truntimeroot.h"
#include "core/ttaskfsm.h"
#include "xml/tcalendarevent.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using CalendarVerbs = AddinServerTest;

std::string z(const std::string& rest)
{
    return std::string("zdora") + rest;
}

// An event without an id gets z(SrcID plus a counter), and the counter restarts when SrcID differs
// from the event before. A sent id is kept but still counts, so the A after "kept" becomes A1. An
// empty first SrcID equals the empty starting value and so continues a run, giving 1 instead of 0.
// Coming back to A restarts at A0, so ids stay distinct only while one item's events are adjacent.
TEST_F(CalendarVerbs, EventIdsCountWithinEachRunOfOneSourceItem)
{
    const struct
    {
        std::vector<std::pair<std::string, std::string>> in;  // SrcID, EventID sent
        std::vector<std::string> ids;
    } cases[] = {
        {{{"A", ""}, {"A", ""}, {"A", ""}, {"B", ""}}, {z("A0"), z("A1"), z("A2"), z("B0")}},
        {{{"A", "kept"}, {"A", ""}}, {"kept", z("A1")}},
        // The previous SrcID starts empty.
        {{{"", ""}, {"C", ""}}, {z("1"), z("C0")}},
        {{{"A", ""}, {"B", ""}, {"A", ""}}, {z("A0"), z("B0"), z("A0")}},
    };
    for (const auto& row : cases) {
        TCalendarEventList events;
        events.resize(row.in.size());
        for (std::size_t i = 0; i < row.in.size(); ++i) {
            events.at(i).srcID = row.in[i].first;
            events.at(i).eventID = row.in[i].second;
            // A value other than LOCAL, so that the check below proves it is overwritten.
            events.at(i).contactID = "someone";
        }
        TSvrRuntimeAddin::CalendarEditBase::assignEventIds(kUser, events);
        for (std::size_t i = 0; i < row.in.size(); ++i) {
            EXPECT_EQ(events.at(i).eventID.get(), row.ids[i]) << i;
            EXPECT_EQ(events.at(i).contactID.get(), "LOCAL") << i;
        }
    }
}

TEST_F(CalendarVerbs, APostedEventIsStoredAndToldAtOnce)
{
    EXPECT_EQ(ask("/CalendarEvents", "POST", {eventsXml({eventXml("A", 100), eventXml("A", 200)})}), 200);
    EXPECT_THAT(events(), ElementsAre(z("A0/A/LOCAL"), z("A1/A/LOCAL")));
    // One conflict check serves both events; "buddies" is absent because the peer binding does not
    // know the user by default.
    EXPECT_THAT(addinCalls(), ElementsAre("fbfile", "run:11:CheckConflict"));
}

TEST_F(CalendarVerbs, ABulkPostIsNotToldButShowsItsProgress)
{
    TTaskFsm* machine = TRuntimeRoot::instance().getTaskFsm(kUser);
    ASSERT_NE(machine, nullptr);
    machine->setProgress(0);
    EXPECT_EQ(ask("/CalendarEvents", "POST",
                  {eventsXml({eventXml("A", 100)}), "<Bulk>True</Bulk>", "<Progress><cur>3</cur><tot>9</tot></Progress>"}),
              200);
    EXPECT_THAT(events(), ElementsAre(z("A0/A/LOCAL")));
    // Bulk leaves out "fbfile", but the conflict check still runs.
    EXPECT_THAT(addinCalls(), ElementsAre("run:11:CheckConflict"));
    EXPECT_EQ(machine->getProgress(), 3);
    EXPECT_EQ(machine->getProgressTotal(), 9);
    EXPECT_EQ(machine->getProgressLabel(), "Calendar");

    // A total of 0 leaves the progress alone.
    EXPECT_EQ(ask("/CalendarEvents", "POST",
                  {eventsXml({eventXml("B", 100)}), "<Bulk>True</Bulk>", "<Progress><cur>20</cur><tot>0</tot></Progress>"}),
              200);
    EXPECT_EQ(machine->getProgress(), 3);
}

TEST_F(CalendarVerbs, PutReplacesTheItemsEventsOnly)
{
    ASSERT_EQ(ask("/CalendarEvents", "POST",
                  {eventsXml({eventXml("A", 100), eventXml("A", 200), eventXml("A", 300), eventXml("B", 100)})}),
              200);
    // Three stored events of A give way to two: A2 must be gone, which overwriting by id alone
    // would not achieve, and B0 must survive.
    EXPECT_EQ(ask("/CalendarEvents/A", "PUT", {eventsXml({eventXml("A", 400), eventXml("A", 500)})}), 200);
    EXPECT_THAT(events(), ElementsAre(z("A0/A/LOCAL"), z("A1/A/LOCAL"), z("B0/B/LOCAL")));
}

TEST_F(CalendarVerbs, MultipleUpdateAndDeleteWorkItemByItem)
{
    ASSERT_EQ(ask("/CalendarEvents", "POST",
                  {eventsXml({eventXml("A", 100), eventXml("B", 100), eventXml("C", 100)})}),
              200);
    // A gets two new events, B an empty list that removes its one event, and C is not named and so
    // stays.
    EXPECT_EQ(ask("/CalendarUpdateMultiple", "POST",
                  {"<ModifiedEventsList><ModifiedEvents>" + eventsXml({eventXml("A", 1), eventXml("A", 2)}) +
                   "<UID>A</UID></ModifiedEvents><ModifiedEvents>" + eventsXml({}) +
                   "<UID>B</UID></ModifiedEvents></ModifiedEventsList>"}),
              200);
    EXPECT_THAT(events(), ElementsAre(z("A0/A/LOCAL"), z("A1/A/LOCAL"), z("C0/C/LOCAL")));
    EXPECT_EQ(ask("/CalendarDelMultiple", "POST", {"<UIDs><UID>A</UID><UID>none</UID></UIDs>"}), 200);
    EXPECT_THAT(events(), ElementsAre(z("C0/C/LOCAL")));
    EXPECT_EQ(ask("/CalendarEvents/C", "DELETE", {"<Bulk>True</Bulk>"}), 200);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(CalendarVerbs, TheBuddiesAreToldOnlyWhenThePeerBindingKnowsTheUser)
{
    setPeerKnowsUser(true);
    TSvrRuntimeAddin::CalendarEditBase::notifyCalendarUpdate(kUser);
    EXPECT_THAT(addinCalls(), ElementsAre("buddies", "fbfile"));
}

}
