/*
 * These tests save calendar events that conflict with spaces, grouped by the source they came
 * from, and look them up by space. saveSource writes all events of one source under a condition on
 * its id, and eventsOf reads back the event ids whose space list mentions a Guid.
 */
#include "tables/tuploadconflictstable.h"
#include "tspacefixture.h"
#include "xml/tserialxml.h"

namespace {

using DB = TDatabase;

TUploadConflictsTable::Conflict conflict(const std::string& eventId, const std::string& srcId,
                                         const std::string& spaceIds)
{
    // The root name given here does not decide the output: the first test shows the event is
    // written as Event.
    TUploadConflictsTable::Conflict event("CalendarEvent", nullptr);
    event.eventID = eventId;
    event.srcID = srcId;
    event.dtStart.set(TTimestamp(int64_t(1700000000) * APR_USEC_PER_SEC));
    event.dtEnd.set(TTimestamp(int64_t(1700001800) * APR_USEC_PER_SEC));
    event.summary.set("Dentist's");
    // Holds several space ids in one text, each ended by a semicolon, as in g1;g2;.
    event.spaceIDs = spaceIds;
    return event;
}

// The list stands for everything the source has, so stored events of that source left out of it
// are dropped.
bool saveSource(const std::string& srcId, const std::vector<TUploadConflictsTable::Conflict>& events)
{
    TUploadConflictsTable::ConflictList list;
    for (const auto& event : events)
        list.addCopy(event);
    TXMLDoc doc("Conflicts");
    TSerialXML::toMessage(list, doc, "/");
    return TUploadConflictsTable::DbEntries(SpaceStoreTest::kUser, TUploadConflictsTable::keyCondition(srcId))
        .write(doc);
}

std::vector<std::string> eventsOf(const std::string& guid)
{
    TXMLDoc doc;
    // Matches the Guid anywhere in the text, so it relies on ids of which none contains another,
    // as with g1, g2 and g3.
    TUploadConflictsTable::DbEntries(SpaceStoreTest::kUser, TUploadConflictsTable::spaceIdLikeCondition(guid))
        .read(doc);
    std::vector<std::string> ids;
    for (int i = 1, n = doc.count("/Conflicts/Event"); i <= n; ++i)
        ids.push_back(doc.getValue("/Conflicts/Event[" + std::to_string(i) + "]/EventID"));
    return ids;
}

class UploadConflictsTable : public SpaceStoreTest
{
};

TEST_F(UploadConflictsTable, AConflictIsAlwaysWrittenAsEvent)
{
    TXMLDoc doc("Event");
    TSerialXML::toMessage(conflict("e1", "src", "g1;"), doc, "/");
    EXPECT_EQ(doc.rootName(), "Event");
    EXPECT_EQ(TUploadConflictsTable::spaceIdLikeCondition("abc").text(), "SpaceIDs LIKE '%abc%' ESCAPE '\\'");
}

TEST_F(UploadConflictsTable, ASourceIsReplacedAndConflictsAreFoundBySpace)
{
    ASSERT_TRUE(saveSource("outlook", {conflict("e1", "outlook", "g1;g2;"), conflict("e2", "outlook", "g2;")}));
    ASSERT_TRUE(saveSource("other", {conflict("e9", "other", "g1;")}));
    EXPECT_EQ(eventsOf("g1"), (std::vector<std::string>{"e1", "e9"}));
    EXPECT_EQ(eventsOf("g2"), (std::vector<std::string>{"e1", "e2"}));

    // The source's rows are replaced: e2 goes (softly), e1 changes.
    ASSERT_TRUE(saveSource("outlook", {conflict("e1", "outlook", "g3;")}));
    EXPECT_TRUE(eventsOf("g2").empty());
    // Only e9 is left: e1 moved to g3, and saving outlook did not touch the other source.
    EXPECT_EQ(eventsOf("g1"), std::vector<std::string>{"e9"});
    EXPECT_EQ(eventsOf("g3"), std::vector<std::string>{"e1"});
    TXMLDoc doc;
    TUploadConflictsTable::DbEntries(kUser, TUploadConflictsTable::spaceIdLikeCondition("g3")).read(doc);
    EXPECT_EQ(doc.getValue("/Conflicts/Event/Summary"), "Dentist's");
    // The one softly deleted row is e2; e1 was saved again and leaves no deleted copy behind.
    EXPECT_EQ(DB::Table(mgr.get(), kUser, TUploadConflictsTable::kTableName).countAll(DB::Condition("deleted=1")), 1);
}

}
