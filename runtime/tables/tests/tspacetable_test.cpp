/*
 * These tests save whole space records through TSpaceTable into a database of their own and read
 * them back by key, as listings and as changes. One record is spread over the Spaces table and
 * child tables for participants, responses, comments and three kinds of slot, so most tests either
 * compare the record's XML before and after or count child rows by Guid. Listings take two steps:
 * querySpaces builds a query from the request, then DbEntries runs it into a document. The
 * remaining tests pin condition texts, the lock held by an entry, and the child indexes. Expected
 * numbers follow from fillSpace, so a change there moves them.
 */
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabaseinstance.h"
#include "database/tserialxmldbchanges.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetimeslottable.h"
#include "tlogcapture.h"
#include "tspacefixture.h"
#include "xml/tserialxml.h"
#include "xml/tspacequeryxml.h"
#include "xml/tspacesxml.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using DB = TDatabase;

using spacetest::T0;

using spacetest::addSlot;
using spacetest::at;
using spacetest::saveSpace;

using spacetest::addParticipant;
using spacetest::fillSpace;

// Turns a record into text so that one comparison covers every field the serializer writes. A
// field the serializer skips is not compared.
std::string xmlOf(const TSerialXML::Leaf& record)
{
    TXMLDoc doc("Space");
    TSerialXML::toMessage(record, doc, "/");
    return doc.toString();
}

// A space received from a peer, stored under its Guid.
bool saveRemoteSpace(const std::string& guid)
{
    // It goes into the same table as a local space, through the same DbEntry. Only the record type
    // and the isRemote mark differ, and that mark is what keeps it out of listings.
    TRemoteSpaceXML remote(nullptr, TTimestamp::SECONDS);
    fillSpace(remote, guid);
    remote.isRemote.set(true);
    TXMLDoc doc("Space");
    TSerialXML::toMessage(remote, doc, "/");
    return TSpaceTable::DbEntry(SpaceStoreTest::kUser, TSpaceTable::KEY_GUID, guid).save(doc);
}

// The stored space of the key, read back into space.
bool loadSpace(TSpaceTable::KeyKind keyKind, const std::string& key, TSpaceXML& space)
{
    // Returns false before touching space when nothing is found, so callers must check the result
    // before they compare the record.
    TXMLDoc doc;
    if (!TSpaceTable::DbEntry(SpaceStoreTest::kUser, keyKind, key).load(doc))
        return false;
    TSerialXML::fromMessage(space, doc, "/Space");
    return true;
}

// Several tests count whole tables or expect an exact listing, which holds only because each test
// starts with its own empty data folder.
class SpaceTable : public SpaceStoreTest
{
protected:
    // The condition is qualified with the table's own name, so the same helper counts rows in
    // Spaces and in any child table that has a Guid column.
    int rows(const std::string& table, const std::string& guid)
    {
        return DB::Table(mgr.get(), kUser, table).countAll(TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, guid, table));
    }

    // The Guids of a listing, in list order, and the list document.
    std::vector<std::string> list(const TSpaceQueryXML& query, TXMLDoc& doc)
    {
        DB::Query listing;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(TSpaceTable::querySpaces(listing, kUser, query));
        TSpaceTable::DbEntries entries(kUser, listing);
        entries.read(doc);
        std::vector<std::string> guids;
        // XPath positions start at 1, so the loop includes n itself.
        for (int i = 1, n = doc.count("/Spaces/Space"); i <= n; ++i)
            guids.push_back(doc.getValue("/Spaces/Space[" + std::to_string(i) + "]/Guid"));
        return guids;
    }

    std::vector<std::string> list(const TSpaceQueryXML& query)
    {
        TXMLDoc doc;
        return list(query, doc);
    }
};

TEST_F(SpaceTable, SpaceSavedAndLoadedIsTheSameSpaceConflictsIncluded)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    fillSpace(space, "g1");
    ASSERT_TRUE(saveSpace(space));

    TSpaceXML back("", nullptr, TTimestamp::SECONDS);
    ASSERT_TRUE(loadSpace(TSpaceTable::KEY_GUID, "g1", back));
    EXPECT_EQ(xmlOf(back), xmlOf(space));
    // Checked apart from the XML, since two texts that both lacked the conflicts would still be
    // equal.
    EXPECT_EQ(back.participants.at(1).conflictTimes.size(), 2u);

    // Loaded and saved again (as every update does), nothing is lost.
    ASSERT_TRUE(saveSpace(back));
    TSpaceXML twice("", nullptr, TTimestamp::SECONDS);
    // Read by the other key this time; fillSpace makes the SpaceID from the Guid, so g1 gives
    // s-g1.
    ASSERT_TRUE(loadSpace(TSpaceTable::KEY_SPACE_ID, "s-g1", twice));
    EXPECT_EQ(xmlOf(twice), xmlOf(space));
    // Bo's two conflict slots have now been saved twice. Two rows, not four, show that a save
    // replaces the child rows instead of adding to them.
    EXPECT_EQ(rows(TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES), "g1"), 2);
}

TEST_F(SpaceTable, RemovingASpaceRemovesAllItsRowsAndLeavesOthers)
{
    TSpaceXML one("", nullptr, TTimestamp::SECONDS);
    TSpaceXML two("", nullptr, TTimestamp::SECONDS);
    fillSpace(one, "g1");
    fillSpace(two, "g2");
    ASSERT_TRUE(saveSpace(one));
    ASSERT_TRUE(saveSpace(two));

    TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g1").remove();
    const std::vector<std::string> children = {
        TSpaceParticipantTable::kTableName, TSpaceResponseTable::kTableName, TSpaceCommentsTable::kTableName,
        TSpaceTimeslotTable::tableName(0), TSpaceTimeslotTable::tableName(1), TSpaceTimeslotTable::tableName(2)};
    // The check on g2 does two jobs: it shows that the removal was limited to one Guid, and that
    // the table really gets rows from fillSpace, without which a zero for g1 would prove nothing.
    for (const std::string& table : children) {
        EXPECT_EQ(rows(table, "g1"), 0) << table;
        EXPECT_GT(rows(table, "g2"), 0) << table;
    }
    TXMLDoc doc;
    TLogCapture capture("Zorbel.RT.XMLDB", log4cxx::Level::getWarn());
    EXPECT_FALSE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g1").exists());
    EXPECT_FALSE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g1").load(doc));
    EXPECT_TRUE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g2").load(doc));
    EXPECT_EQ(list(TSpaceQueryXML()), std::vector<std::string>{"g2"});
}

TEST_F(SpaceTable, AParticipantLeftOutOfTheRecordLeavesTheTables)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    fillSpace(space, "g1");
    ASSERT_TRUE(saveSpace(space));
    // Index 1 is Bo, the only participant with conflict slots, so the participant and response
    // rows drop from two to one and the conflict rows from two to none.
    space.participants.remove(1);
    ASSERT_TRUE(saveSpace(space));
    EXPECT_EQ(rows(TSpaceParticipantTable::kTableName, "g1"), 1);
    EXPECT_EQ(rows(TSpaceResponseTable::kTableName, "g1"), 1);
    EXPECT_EQ(rows(TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES), "g1"), 0);
    TXMLDoc loaded;
    ASSERT_TRUE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g1").load(loaded));
    EXPECT_EQ(loaded.count("/Space/Participants/Participant"), 1);
}

// Records a peer could send that the child tables cannot key: refused with
// an error, nothing written, the process goes on.
TEST_F(SpaceTable, RecordsThatCannotBeKeyedAreRefusedNotAsserted)
{
    // Each case takes a valid record from fillSpace and spoils one thing, so a refusal can only
    // come from that defect. The e-mail matters because it tells the participants of a space apart
    // in the child tables.
    struct Case
    {
        const char* name;
        std::function<void(TSpaceXML&)> spoil;
    };
    const std::vector<Case> cases = {
        {"no guid", [](TSpaceXML& s) { s.guid = ""; }},
        {"participant without e-mail", [](TSpaceXML& s) { s.participants.at(1).email = ""; }},
        {"two participants, one e-mail", [](TSpaceXML& s) { s.participants.at(1).email = "ann@x.org"; }},
    };
    for (const Case& c : cases) {
        TSpaceXML space("", nullptr, TTimestamp::SECONDS);
        fillSpace(space, "bad");
        c.spoil(space);
        // Made anew for each case, so the count below covers this save alone: one message per
        // refused record.
        TLogCapture capture("Zorbel.RT.Tables.Spaces", log4cxx::Level::getWarn());
        // Starts as true so that a save that threw, and so never assigned it, would fail the check
        // below as well.
        bool saved = true;
        EXPECT_NO_THROW(saved = saveSpace(space)) << c.name;
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(capture.texts().size(), 1u) << c.name;

        // The same record again through the list path, which must refuse it just as the single
        // entry does.
        TSpacesXML spaces;
        spaces.resize(1);
        spaces.at(0).copyFrom(space);
        TXMLDoc doc("Spaces");
        TSerialXML::toMessage(spaces, doc, "/");
        TSpaceTable::DbEntries entries(kUser, "", "");
        EXPECT_NO_THROW(saved = entries.write(doc)) << c.name;
        EXPECT_FALSE(saved) << c.name;
    }
    // Counted over the whole table rather than by Guid, since the first case has no Guid to look
    // for. This also catches a record refused halfway, after some rows were written.
    EXPECT_EQ(DB::Table(mgr.get(), kUser, TSpaceParticipantTable::kTableName).countAll(DB::Condition()), 0);
    EXPECT_EQ(DB::Table(mgr.get(), kUser, TSpaceTable::kTableName).countAll(DB::Condition()), 0);
}

TEST_F(SpaceTable, ListingKeepsEachRowInTheRecordOfItsOwnSpace)
{
    // Sorted by slot start, the rows of the two spaces alternate.
    TSpaceXML early("", nullptr, TTimestamp::SECONDS);
    // The slots of early start at T0, T0 + 3600 and T0 + 7200, those of late at T0 + 1800, T0 +
    // 5400 and T0 + 9000. A reader that began a new record whenever the Guid changed would give
    // six spaces instead of two.
    TSpaceXML late("", nullptr, TTimestamp::SECONDS);
    fillSpace(early, "early", T0);
    fillSpace(late, "late", T0 + 1800);
    // A different second participant makes a row that lands in the wrong space visible in the
    // comparison.
    late.participants.at(1).email = "cy@x.org";
    ASSERT_TRUE(saveSpace(early));
    ASSERT_TRUE(saveSpace(late));

    TSpaceQueryXML query;
    query.sortBy = TSpaceQueryXML::INVITE_TIME;
    TXMLDoc doc;
    EXPECT_EQ(list(query, doc), (std::vector<std::string>{"early", "late"}));
    TSpacesXML spaces;
    TSerialXML::fromMessage(spaces, doc, "/Spaces");
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(xmlOf(spaces.at(0)), xmlOf(early));
    EXPECT_EQ(xmlOf(spaces.at(1)), xmlOf(late));
    // Counts spaces, not joined rows: each of the two has three slots and two participants.
    EXPECT_EQ(TSpaceTable::DbEntries(kUser, "", "").count(), 2);
}

// A long listing reads the conflicts of all its participants at once; each
// goes to its own participant of its own space, as a single space's load
// puts them (the participants' e-mails repeat across spaces).
TEST_F(SpaceTable, ALongListingGivesEachParticipantItsOwnConflicts)
{
    const int spaces = 30;
    for (int i = 0; i < spaces; ++i) {
        TSpaceXML space("", nullptr, TTimestamp::SECONDS);
        fillSpace(space, "g" + std::to_string(i), T0 + i * 86400);
        // The two remainders give all four mixes of conflicts: g0 has one for Ann and none for Bo,
        // g1 none and two, g3 one and two, g4 none at all. A conflict put with the wrong
        // participant or space therefore changes a count.
        if (i % 3 == 0)
            addSlot(space.participants.at(0).conflictTimes, T0 + i * 86400 + 600);
        if (i % 4 == 0)
            space.participants.at(1).conflictTimes.clear();
        ASSERT_TRUE(saveSpace(space));
    }
    TXMLDoc doc;
    // An ASSERT, because the loop below reads positions 1 to 30 and needs all of them to be there.
    ASSERT_EQ(list(TSpaceQueryXML(), doc).size(), size_t(spaces));
    for (int i = 1; i <= spaces; ++i) {
        TSpaceXML listed("", nullptr, TTimestamp::SECONDS);
        TSerialXML::fromMessage(listed, doc, "/Spaces/Space[" + std::to_string(i) + "]");
        TSpaceXML alone("", nullptr, TTimestamp::SECONDS);
        // The single load serves as the reference: a listed space must equal the same space loaded
        // alone.
        ASSERT_TRUE(loadSpace(TSpaceTable::KEY_GUID, listed.guid.get(), alone));
        EXPECT_EQ(xmlOf(listed), xmlOf(alone)) << listed.guid.get();
        // The number is taken from the Guid, g12 giving 12, so the check does not depend on the
        // order of the listing.
        const int n = std::stoi(listed.guid.get().substr(1));
        EXPECT_EQ(listed.participants.at(0).conflictTimes.size(), n % 3 == 0 ? 1u : 0u) << n;
        EXPECT_EQ(listed.participants.at(1).conflictTimes.size(), n % 4 == 0 ? 0u : 2u) << n;
    }
}

TEST_F(SpaceTable, ListingByDateWindowSortAndPage)
{
    const std::vector<std::pair<const char*, TSpaceStatus>> made = {
        {"a", SPACE_PARTIAL}, {"b", SPACE_TOTAL_CONFLICT}, {"c", SPACE_PROBLEM}, {"d", SPACE_RESPONDED}};
    for (size_t i = 0; i < made.size(); ++i) {
        TSpaceXML space("", nullptr, TTimestamp::SECONDS);
        fillSpace(space, made[i].first, T0 + int32_t(i) * 86400);
        space.status = made[i].second;
        ASSERT_TRUE(saveSpace(space));
    }
    TSpaceQueryXML query;
    query.sortBy = TSpaceQueryXML::STATUS;
    // Names, not values: TotalConflict, Responded, Problem, Partial.
    EXPECT_EQ(list(query), (std::vector<std::string>{"b", "d", "c", "a"}));

    // Pages are counted from 0 and include both ends: of b, d, c, a, positions 1 and 2 are d and
    // c.
    query.paging = "1-2";
    EXPECT_EQ(list(query), (std::vector<std::string>{"d", "c"}));
    // Starts beyond the last position, 3, so the page is empty.
    query.paging = "4-9";
    EXPECT_TRUE(list(query).empty());
    // A range whose end lies before its start is not applied, and all four spaces come back.
    query.paging = "2-1";
    EXPECT_EQ(list(query).size(), 4u);

    // The window touches the last slot of "b" (day 1) and the first of "c".
    query.paging = "";
    query.sortBy = TSpaceQueryXML::CREATED_TIME;
    // This is T0 + 95400, the very second the third slot of b ends, and the end of the window is
    // T0 + 172800, where the first slot of c starts. Both touches count. The last slot of a ended
    // at T0 + 9000 and d starts at T0 + 259200, so they stay out.
    query.fromDate.set(at(T0 + 86400 + 7200 + 1800));
    query.toDate.set(at(T0 + 2 * 86400));
    TXMLDoc doc;
    EXPECT_EQ(list(query, doc), (std::vector<std::string>{"b", "c"}));
    // Unpaged, a dated listing holds only the slots inside the window.
    EXPECT_EQ(doc.count("/Spaces/Space[1]/OriginalSpaceTimes/Timeslot"), 1);
    // Paged, the spaces are loaded whole.
    query.paging = "0-5";
    TXMLDoc paged;
    EXPECT_EQ(list(query, paged), (std::vector<std::string>{"b", "c"}));
    // The window still chooses the spaces, but b now shows all three of its slots. Code that reads
    // a dated listing cannot take the slots of an unpaged one as the full proposal.
    EXPECT_EQ(paged.count("/Spaces/Space[1]/OriginalSpaceTimes/Timeslot"), 3);
    // The latest space lies on day 3, so nothing overlaps days 10 to 11.
    query.fromDate.set(at(T0 + 10 * 86400));
    query.toDate.set(at(T0 + 11 * 86400));
    query.paging = "";
    EXPECT_TRUE(list(query).empty());
}

TEST_F(SpaceTable, AnUnknownSortIsRefused)
{
    TSpaceQueryXML query;
    TXMLDoc doc("QuerySpaces");
    std::string text = "<QuerySpaces><SortBy>Nonsense</SortBy></QuerySpaces>";
    doc.fromBuffer(text.c_str(), int(text.size()));
    TSerialXML::fromMessage(query, doc, "/QuerySpaces");
    // Filled beforehand to show that a refused request leaves the caller's query as it was.
    DB::Query out(DB::Condition("kept"));
    TLogCapture capture("Zorbel.RT.Tables.Spaces", log4cxx::Level::getWarn());
    EXPECT_FALSE(TSpaceTable::querySpaces(out, kUser, query));
    EXPECT_EQ(out.condition().text(), "kept");
    // A number with no sort order throws, while a request with an unknown name is refused by
    // return value.
    EXPECT_THROW(TSpaceTable::sortOrder(3), std::exception);
}

TEST_F(SpaceTable, SpacesFromPeersAreNotListedUntilSavedLocally)
{
    ASSERT_TRUE(saveRemoteSpace("r1"));
    EXPECT_TRUE(list(TSpaceQueryXML()).empty());

    TSpaceXML local("", nullptr, TTimestamp::SECONDS);
    // Loading by key does not filter out spaces from peers; only the listing does.
    ASSERT_TRUE(loadSpace(TSpaceTable::KEY_GUID, "r1", local));
    // Saved from a plain TSpaceXML, the same Guid becomes a local space and appears in the
    // listing.
    ASSERT_TRUE(saveSpace(local));
    EXPECT_EQ(list(TSpaceQueryXML()), std::vector<std::string>{"r1"});
}

TEST_F(SpaceTable, DeletedSinceListsOnlyLocalSpacesDeletedAfterTheTime)
{
    ASSERT_TRUE(saveRemoteSpace("r1"));
    for (const char* guid : {"early", "late", "kept"}) {
        TSpaceXML space("", nullptr, TTimestamp::SECONDS);
        fillSpace(space, guid);
        ASSERT_TRUE(saveSpace(space));
    }
    TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "early").remove();
    // The pauses on both sides of the mark keep the two deletions from sharing its clock reading,
    // so the result does not hang on how a tie is treated.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const TTimestamp mark;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "late").remove();
    // Deleted after the mark like late, yet missing from both results because it came from a peer.
    TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "r1").remove();
    EXPECT_EQ(TSpaceTable(kUser).deletedSince(mark), std::vector<std::string>{"late"});
    // From time 0 both deleted local spaces are listed; kept was never removed and stays out.
    EXPECT_EQ(TSpaceTable(kUser).deletedSince(TTimestamp(0)), (std::vector<std::string>{"early", "late"}));
}

TEST_F(SpaceTable, SpaceIdsAreReadAndSetByGuid)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    // The quote in the Guid, and the one in the new id below, must be escaped in each statement,
    // for reading, updating and loading by key.
    fillSpace(space, "g'1");
    ASSERT_TRUE(saveSpace(space));
    TSpaceTable table(kUser);
    EXPECT_EQ(table.getSpaceId("g'1"), "s-g'1");
    EXPECT_EQ(table.setSpaceId("g'1", "new'id"), 0);
    EXPECT_EQ(table.getSpaceId("g'1"), "new'id");
    // An unknown Guid gives an empty id, not an error.
    EXPECT_EQ(table.getSpaceId("none"), "");
    TXMLDoc loaded;
    // Found under the new id with Guid and summary unchanged, so setSpaceId changed the stored row
    // without disturbing these fields.
    ASSERT_TRUE(TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_SPACE_ID, "new'id").load(loaded));
    EXPECT_EQ(loaded.getValue("/Space/Guid"), "g'1");
    EXPECT_EQ(loaded.getValue("/Space/Summary"), "O'Neil's <plan> & co");
}

TEST_F(SpaceTable, ConflictingSpacesAreFoundByOverlap)
{
    TSpaceXML space("", nullptr, TTimestamp::SECONDS);
    fillSpace(space, "g1");
    ASSERT_TRUE(saveSpace(space));
    auto find = [](int64_t from, int64_t to) {
        std::vector<std::string> guids;
        TSpaceTimeslotTable::findGuids(
            kUser, 0, TSpaceTimeslotTable::overlapCondition(0, at(from), at(to)).text(), guids);
        return guids;
    };
    // The last slot ends at T0 + 7200 + 1800; touching counts.
    EXPECT_EQ(find(T0 + 9000, T0 + 9999), std::vector<std::string>{"g1"});
    // Bo has a conflict from T0 + 9000 to T0 + 10800, which this window overlaps. The result is
    // still empty because kind 0 searches the proposed slots only.
    EXPECT_TRUE(find(T0 + 9001, T0 + 9999).empty());
    EXPECT_EQ(find(T0 - 100, T0), std::vector<std::string>{"g1"});
    EXPECT_TRUE(find(T0 - 100, T0 - 1).empty());
}

TEST_F(SpaceTable, ConditionTexts)
{
    // Overlap is written as the negation of a miss: a slot misses the window if it ends before the
    // start or starts after the end. A slot from 50 to 100 fails both tests against 100 to 200 and
    // so counts, which is why touching is enough.
    EXPECT_EQ(TSpaceTimeslotTable::overlapCondition(0, at(100), at(200)).text(),
              " NOT (Spaces_OriginalSpaceTimes.End<100 OR Spaces_OriginalSpaceTimes.Start>200)");
    EXPECT_EQ(TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, "a'b", "Spaces").text(), "Spaces.Guid='a''b'");
    EXPECT_EQ(TSpaceTable::keyCondition(TSpaceTable::KEY_SPACE_ID, "x", "Spaces").text(), "Spaces.SpaceID='x'");
    // An empty list gives an empty text, not a condition that matches nothing.
    EXPECT_EQ(TSpaceTable::guidListCondition(1, {}).text(), "");
    EXPECT_EQ(TSpaceTable::guidListCondition(1, {"a", "b"}).text(), "(Spaces.Guid='a') OR Spaces.Guid='b'");
    EXPECT_EQ(TSpaceTable::sortOrder(1), "Spaces.Status DESC ");
    EXPECT_EQ(TSpaceTable::sortOrder(2), "Spaces_OriginalSpaceTimes.Start ASC ,Spaces.Status");
    EXPECT_EQ(TSpaceTable::SpaceFilter().text(), "Spaces.IsRemote=''");
    EXPECT_EQ(TSpaceTimeslotTable::tableName(1), "Spaces_ConflictTimes");
    // The slot kinds run from 0 to 2; any code that loops over them must stop there.
    EXPECT_THROW(TSpaceTimeslotTable::kindName(3), std::exception);
}

TEST_F(SpaceTable, TheProposedSlotsTableHasNoEmailColumn)
{
    // Proposed slots belong to the space as a whole, while conflict and response slots belong to
    // one participant and need the e-mail to find their owner.
    EXPECT_FALSE(TSpaceTimeslotTable::schema(0).hasColumn("Email"));
    for (int kind : {1, 2})
        EXPECT_TRUE(TSpaceTimeslotTable::schema(kind).hasColumn("Email"));
}

TEST_F(SpaceTable, AnEntryHeldByOneThreadBlocksAnotherThreadsEntry)
{
    // Held through pointers so that each entry, and its share of the lock, can be released at a
    // chosen moment.
    auto held = std::make_unique<TSpaceTable::DbEntry>(kUser, TSpaceTable::KEY_GUID, "a");
    // The same thread may hold several.
    auto second = std::make_unique<TSpaceTable::DbEntry>(kUser, TSpaceTable::KEY_GUID, "b");
    std::atomic<bool> made{false};
    // It asks for a third key, so being blocked shows that the lock is not per space.
    std::thread other([&] {
        TSpaceTable::DbEntry entry(kUser, TSpaceTable::KEY_GUID, "c");
        made = true;
    });
    // Gives the other thread time to reach the constructor. Too short a wait could let the check
    // pass without a real block, but could not make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(made.load());
    held.reset();
    EXPECT_FALSE(made.load()); // "second" still holds the lock
    second.reset();
    // Must come after both entries are released: joined earlier, this thread would wait for one
    // that waits for its lock.
    other.join();
    EXPECT_TRUE(made.load());
}

}

namespace {
// Slots, responses and comments stored out of their key order, a
// participant shared by two spaces, and texts that sort apart from the order
// written.
void fillUnordered(TSpaceXML& space, const std::string& guid, int32_t first)
{
    fillSpace(space, guid, first);
    space.originalSpaceTimes.clear();
    for (int32_t start : {first + 7200, first, first + 3600, first})
        addSlot(space.originalSpaceTimes, start);
    // Ends in another order than starts.
    space.originalSpaceTimes.at(1).end.set(at(first + 9000));
    for (size_t i : {0, 1}) {
        TSpaceXML::SpaceParticipant& p = space.participants.at(i);
        p.resp.responseTimes.clear();
        for (int32_t start : {first + 5400, first + 1800, first + 5400})
            addSlot(p.resp.responseTimes, start);
        p.resp.responseTimes.at(1).end.set(at(first + 9000));
        p.resp.comments.clear();
        for (const char* msg : {"zeta", "", "Alpha", "alpha", "zeta"}) {
            p.resp.comments.resize(1);
            p.resp.comments.at(p.resp.comments.size() - 1).msg = msg;
            // The time comes from the text length: zeta gets first + 4, the empty text first,
            // Alpha and alpha both first + 5. So there are two identical comments, and two that
            // differ only in case.
            p.resp.comments.at(p.resp.comments.size() - 1).timestamp.set(at(first + int32_t(std::strlen(msg))));
        }
    }
    // Has no slots and no comments, so the reads also meet a participant without such child rows.
    addParticipant(space, PARTICIPANT_ATTENDEE, "Di", "di@x.org", RESPONSE_NOT_RESPONDED);
}
}

// The child tables' indexes, added when the tables are declared (also to a
// stored file without them), change no read of the spaces: what every kind
// of read gives with them is what it gave without them.
TEST_F(SpaceTable, ReadsWithTheChildIndexesAreTheReadsWithoutThem)
{
    // Saved in an order that is neither that of the Guids (b, m, x) nor that of the start times
    // (b, x, m), so a read that merely followed insertion order would differ from a sorted one.
    const std::vector<std::pair<std::string, int32_t>> made = {{"m", T0 + 86400}, {"b", T0}, {"x", T0 + 3600}};
    for (const auto& [guid, first] : made) {
        TSpaceXML space("", nullptr, TTimestamp::SECONDS);
        fillUnordered(space, guid, first);
        ASSERT_TRUE(saveSpace(space));
    }
    // Joins the output of the full list, a single load, the change log as JSON, six listings
    // (three sorts, each unpaged and paged) and the overlap search. One text comparison then shows
    // any change in content or order.
    auto reads = [&] {
        std::string all;
        TXMLDoc doc;
        TSpaceTable::DbEntries(kUser, "", "").read(doc);
        all += doc.toString();
        TXMLDoc one;
        TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "x").load(one);
        all += one.toString();
        std::string changes;
        TSerialXMLDbChanges<TSpaceXML> reader(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
        EXPECT_TRUE(reader.writeJSON(TTimestamp(0), TSpaceTable::isRemoteCondition(), "", changes));
        all += changes;
        for (auto sort : {TSpaceQueryXML::CREATED_TIME, TSpaceQueryXML::STATUS, TSpaceQueryXML::INVITE_TIME}) {
            TSpaceQueryXML query;
            query.sortBy = sort;
            for (const char* paging : {"", "1-2"}) {
                query.paging = paging;
                query.fromDate.set(at(T0 + 3600));
                query.toDate.set(at(T0 + 2 * 86400));
                list(query, doc);
                all += doc.toString();
            }
        }
        std::vector<std::string> guids;
        TSpaceTimeslotTable::findGuids(kUser, TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES,
                                       TSpaceTimeslotTable::overlapCondition(0, at(T0), at(T0 + 86400)).text(),
                                       guids);
        for (const std::string& guid : guids)
            all += guid + ";";
        return all;
    };
    auto indexes = [&] {
        // SQLite keeps its own catalogue of tables and indexes in sqlite_master, which can be
        // counted like any table.
        return DB::Table(mgr.get(), kUser, "sqlite_master")
            .countAll(DB::Condition("type = 'index' AND name LIKE 'Spaces%RecordIndex'"));
    };
    // Makes sure the first reads really run with the indexes; without this the comparison could
    // pass with none present at all.
    ASSERT_EQ(indexes(), 4);
    const std::string with = reads();

    int changed = 0;
    for (const char* table : {"Spaces_OriginalSpaceTimes", "Spaces_Responses", "Spaces_ResponseTimes",
                              "Spaces_Comments"})
        ASSERT_EQ(mgr->getInstance(kUser)->execute(changed, std::string("DROP INDEX ") + table + "RecordIndex"), 0);
    ASSERT_EQ(indexes(), 0);
    EXPECT_EQ(reads(), with);

    // Declaring the tables again on a file that already holds data brings the four indexes back
    // and leaves the rows as they were.
    TSpaceTable::registerSchemas(*mgr, kUser);
    EXPECT_EQ(indexes(), 4);
    EXPECT_EQ(reads(), with);
}
