/*
 * Checks which calendar events the free/busy table selects, replaces and counts. Events go in
 * through write, whose condition names the rows that the new set takes the place of, and come back
 * through ids, which reads the rows a condition selects. The tests compare conditions both as
 * exact SQL text and by the events they find, since a wrongly bracketed text can still be valid
 * SQL. Replaced events stay in the table marked deleted, and reads and counts pass over them.
 */
#include "tables/tfreebusytable.h"
#include "tuserdatabasefixture.h"
#include "xml/tcalendarevent.h"
#include "xml/tcalendareventquery.h"
#include "xml/tserialxml.h"
#include "xml/txmldoc.h"

#include <algorithm>

namespace {

// Start and end are in seconds, the unit in which the range conditions compare DtStart and DtEnd.
TCalendarEvent event(const std::string& id, const std::string& contact, const std::string& src, int start, int end)
{
    TCalendarEvent e;
    e.eventID = id;
    e.contactID = contact;
    e.srcID = src;
    e.dtStart.set(start);
    e.dtEnd.set(end);
    return e;
}

TCalendarEventQuery query(int from, int to, const std::vector<std::string>& contacts, bool mine)
{
    TCalendarEventQuery q;
    q.fromDate.set(from);
    q.toDate.set(to);
    q.contacts.resize(contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i)
        q.contacts.at(i) = contacts[i];
    q.showMyCalendar.set(mine);
    return q;
}

TTimestamp seconds(int64_t s)
{
    TTimestamp t;
    t.setSeconds(s);
    return t;
}

class FreeBusyTable : public UserDatabaseTest
{
protected:
    // The condition picks the stored events that this set replaces. An empty list with a condition
    // therefore just deletes what the condition matches.
    bool write(const std::string& condition, const std::vector<TCalendarEvent>& events)
    {
        TCalendarEventList list;
        for (const auto& e : events)
            list.addCopy(e);
        TXMLDoc doc("");
        TSerialXML::toMessage(list, doc, "/");
        return TFreeBusyTable::DbEntries(db, condition).write(doc);
    }

    std::vector<std::string> ids(const TDatabase::Condition& condition)
    {
        TFreeBusyTable::DbEntries set(db, condition.text());
        TXMLDoc doc("");
        set.read(doc);
        std::vector<std::string> found;
        doc.getValues("/Events/Event/EventID", found);
        // Sorted so that the expected lists do not depend on the order in which the rows are read.
        std::sort(found.begin(), found.end());
        return found;
    }
    using V = std::vector<std::string>;
};

TEST_F(FreeBusyTable, SpanConditionsSelectTheOverlappingEvents)
{
    // Both ends belong to the range: an event is left out only if it ends before 100 or starts
    // after 200.
    EXPECT_EQ(TFreeBusyTable::rangeCondition(100, 200).text(), " NOT (DtEnd<100 OR DtStart>200)");
    EXPECT_EQ(TFreeBusyTable::rangeConditionOf(seconds(100), seconds(200)).text(),
              " NOT (DtEnd<100 OR DtStart>200)");
    ASSERT_TRUE(write("", {event("a", "5", "s", 50, 100), event("b", "5", "s", 200, 300),
                           event("c", "5", "s", 201, 300), event("d", "9", "s", 120, 130)}));
    // Event a ends exactly at 100 and b starts exactly at 200, so both are in; c starts at 201 and
    // is out.
    EXPECT_EQ(ids(TFreeBusyTable::rangeCondition(100, 200)), V({"a", "b", "d"}));

    std::vector<TFreeBusyTable::TimeSpan> spans{{seconds(0), seconds(10)}};
    EXPECT_EQ(TFreeBusyTable::overlapAnyCondition(spans).text(), " NOT (DtEnd<0 OR DtStart>10)");
    spans.push_back({seconds(125), seconds(126)});
    // Two or more spans get a bracket around the whole OR, which a single span does not need.
    EXPECT_EQ(TFreeBusyTable::overlapAnyCondition(spans).text(),
              "( NOT (DtEnd<0 OR DtStart>10) OR  NOT (DtEnd<125 OR DtStart>126))");
    // andWith brackets the condition it already holds but not the one it is given. AND binds
    // tighter than OR, so without the outer bracket of the span text the second span would stand
    // alone and let in d, which belongs to contact 9.
    TDatabase::Condition ofFive = TFreeBusyTable::contactIdCondition("5");
    ofFive.andWith(TFreeBusyTable::overlapAnyCondition(spans));
    EXPECT_EQ(ids(ofFive), V());  // d overlaps the second span, but is contact 9's
    // No spans leave the text empty; they do not give a clause that matches nothing.
    EXPECT_EQ(TFreeBusyTable::overlapAnyCondition({}).text(), "");
}

TEST_F(FreeBusyTable, CalendarQueryConditions)
{
    ASSERT_TRUE(write("", {event("five-in", "5", "s5", 100, 150), event("five-out", "5", "s5", 500, 600),
                           event("nine", "9", "s9", 100, 150), event("mine", "LOCAL", "m", 100, 150)}));
    // The last argument asks for the user's own calendar too, which adds LOCAL to the contacts
    // joined by OR. The event five-out starts at 500, past the end of the range at 200.
    TCalendarEventQuery both = query(90, 200, {"5", "9"}, true);
    EXPECT_EQ(TFreeBusyTable::EventQueryFilter::condition(both, {}).text(),
              "(((ContactID='5') OR ContactID='9') OR ContactID='LOCAL') AND  NOT (DtEnd<90 OR DtStart>200)");
    EXPECT_EQ(ids(TFreeBusyTable::EventQueryFilter::condition(both, {})), V({"five-in", "mine", "nine"}));

    TCalendarEventQuery contacts = query(90, 200, {"5", "9"}, false);
    // The second argument lists contacts to leave out of those the query names, so only contact 5
    // remains.
    EXPECT_EQ(ids(TFreeBusyTable::EventQueryFilter::condition(contacts, {"9"})), V({"five-in"}));
    // With both contacts left out the result must be empty. Dropping the contact clause and
    // keeping the bare range would return five-in, nine and mine instead.
    EXPECT_EQ(ids(TFreeBusyTable::EventQueryFilter::condition(contacts, {"5", "9"})), V());

    TCalendarEventQuery none = query(90, 200, {}, false);
    // With no contacts and without the own calendar, contactCondition restricts the time only.
    EXPECT_EQ(TFreeBusyTable::EventQueryFilter::contactCondition(none).text(), " NOT (DtEnd<90 OR DtStart>200)");
    EXPECT_EQ(ids(TFreeBusyTable::EventQueryFilter::contactCondition(contacts)), V({"five-in", "nine"}));
    EXPECT_EQ(TFreeBusyTable::busyStatusCondition().text(), "BusyStatus='B'");
}

TEST_F(FreeBusyTable, ScenarioEventsOfTheUserAndOfAContactReplacedBySource)
{
    TCalendarEvent summarised = event("m1", "LOCAL", "x", 1000, 2000);
    // The characters & and < have to be escaped in XML, so this text shows whether the summary
    // survives the way into the table and back.
    summarised.summary.set("Lunch & <talk>");
    summarised.busyStatus = BUSY_TENTATIVE;
    ASSERT_TRUE(write(TFreeBusyTable::srcIdCondition("x").text(),
                      {summarised, event("m2", "LOCAL", "x", 3000, 4000), event("m3", "LOCAL", "x", 5000, 6000)}));
    // These events have no source, so the set is replaced by contact and not by source.
    ASSERT_TRUE(write(TFreeBusyTable::contactIdCondition("7").text(),
                      {event("c1", "7", "", 1500, 1600), event("c2", "7", "", 9000, 9100)}));

    TFreeBusyTable::DbEntry entry(db, "m1");
    TXMLDoc doc("");
    ASSERT_TRUE(entry.load(doc));
    TCalendarEvent back;
    TSerialXML::fromMessage(back, doc, "/");
    EXPECT_EQ(back.summary.get(), "Lunch & <talk>");
    EXPECT_EQ(back.busyStatus.get(), BUSY_TENTATIVE);
    EXPECT_EQ(back.dtEnd.get().getSeconds(), 2000);

    // Set back far enough to lie before the writes above as well: c1 and c2 are the events that
    // bring the empty source into the changed list below.
    TTimestamp before(TTimestamp().getTime() - 1000000);
    // The item x changes: its two events replace the three.
    ASSERT_TRUE(write(TFreeBusyTable::srcIdCondition("x").text(),
                      {event("m2", "LOCAL", "x", 3100, 4100), event("m4", "LOCAL", "x", 7000, 8000)}));
    EXPECT_EQ(ids(TFreeBusyTable::srcIdCondition("x")), V({"m2", "m4"}));
    // The deleted rows are m1 and m3; m2 was in the new set as well and is live again.
    EXPECT_EQ(raw("SELECT count(*) FROM FreeBusyTbl WHERE deleted=1"), "2");
    // The old m1 ran from 1000 to 2000 and would match if deleted rows were read.
    EXPECT_EQ(ids(TFreeBusyTable::rangeCondition(1000, 2000)), V({"c1"}));

    std::vector<std::string> changed;
    TFreeBusyTable(db).selectEventsSince(before, changed);
    std::sort(changed.begin(), changed.end());
    // Each source appears once, although several events of x changed.
    EXPECT_EQ(changed, V({"", "x"}));

    // Without a condition a set deletes nothing.
    ASSERT_TRUE(write("", {event("c3", "7", "", 1, 2)}));
    EXPECT_EQ(ids(TFreeBusyTable::contactIdCondition("7")), V({"c1", "c2", "c3"}));
}

}

// What the end of a calendar load tells: the user's own live events and
// the mail-client items they came from, none of a contact's.
TEST_F(FreeBusyTable, TheOwnEventsAreCountedWithTheItemsTheyCameFrom)
{
    // Starting from -1 shows that countOwn itself writes the zeros for an empty table.
    int events = -1;
    int items = -1;
    ASSERT_TRUE(TFreeBusyTable(db).countOwn(events, items));
    EXPECT_EQ(events, 0);
    EXPECT_EQ(items, 0);
    const std::string own = TFreeBusyTable::kLocalContact;
    ASSERT_TRUE(write("", {event("r0", own, "weekly", 0, 10), event("r1", own, "weekly", 100, 110),
                           event("r2", own, "weekly", 200, 210), event("o", own, "once", 50, 60),
                           event("gone", own, "dropped", 70, 80), event("c", "5", "theirs", 0, 10)}));
    // An empty set under a source condition deletes that source's events, here the one called
    // gone.
    ASSERT_TRUE(write(TFreeBusyTable::srcIdCondition("dropped").text(), {}));
    ASSERT_TRUE(TFreeBusyTable(db).countOwn(events, items));
    // Live own events are r0, r1, r2 and o. The three weekly ones share one source, so with once
    // there are two items; the event of contact 5 adds to neither number.
    EXPECT_EQ(events, 4);
    EXPECT_EQ(items, 2);
}
