// Change lists of spaces read straight from the joined rows, against the
// records their documents give.
#include "database/tdatabase_resultset.h"
#include "database/tdatabaseinstance.h"
#include "database/tdbchangereader.h"
#include "database/tserialxmldbchanges.h"
#include "tables/tspacetimeslottable.h"
#include "tspacefixture.h"
#include "xml/tserialxml.h"
#include "xml/tspacexml.h"

namespace {

using Changes = TSerialXMLDbChanges<TSpaceXML>;

using spacetest::T0;

using spacetest::addSlot;
using spacetest::at;
using spacetest::saveSpace;

// The shared space with a third participant, a bare one, and other texts.
void fillSpace(TSpaceXML& space, const std::string& guid, int32_t first)
{
    spacetest::fillSpace(space, guid, first);
    space.summary = "O'Neil's <plan> & co ]]>";
    space.participants.at(1).resp.status = RESPONSE_NO_SUITABLE_TIME;
    space.participants.resize(1);
    space.participants.at(2).email = "cy@x.org";
}

// The time once the clock's milliseconds, which the rows keep, have passed
// those of time.
TTimestamp later(const TTimestamp& time)
{
    TTimestamp now;
    for (int i = 0; i < 10000000 && now.getTime() / 1000 <= time.getTime() / 1000; ++i)
        now = TTimestamp();
    return now;
}

class SpaceChanges : public SpaceStoreTest
{
protected:
    // The entries the document route gives: each record's rows merged into
    // a document, then read into a record.
    std::string documentEntries(const TTimestamp& since, const TDatabase::Condition& condition,
                                const std::string& order, size_t& records)
    {
        TDbChangeReader reader(mgr.get(), kUser, TSpaceTable::kTableName, "Space", getLogger("test"));
        std::string out;
        records = 0;
        reader.read(since, condition, order, [&](bool deleted, const std::string& key, TXMLDoc& record) {
            Changes::DbChangeXML entry;
            if (deleted)
                entry.remove.value().id = key;
            else
                TSerialXML::fromMessage(entry.update.value(), record, "/");
            TSerialXML::List<Changes::DbChangeXML>::appendItemJSON(out, entry, records++ == 0);
        });
        return out;
    }

    // Spaces of every kind, then after the returned mark one changed, one
    // deleted. Enough spaces that a whole list reads the conflicts of all
    // participants at once; one space alone reads them per participant.
    TTimestamp addSpacesOfEveryKind()
    {
        // participants at once; one space alone reads them per participant.
        for (int i = 0; i < 10; ++i) {
            TSpaceXML space("", nullptr, TTimestamp::SECONDS);
            fillSpace(space, "g" + std::to_string(i), T0 + i * 1200);
            if (i == 1)
                space.participants.clear();
            if (i == 2)
                space.participants.remove(0);
            if (i == 3)
                space.originalSpaceTimes.clear();
            EXPECT_TRUE(saveSpace(space));
        }
        TSpaceXML lone("", nullptr, TTimestamp::SECONDS);
        lone.guid = "lone";
        lone.participants.resize(1);
        lone.participants.at(0).email = "solo@x.org";
        EXPECT_TRUE(saveSpace(lone));
        // A participant row alone: its response and its type read as NULL.
        int inserted = 0;
        EXPECT_EQ(mgr->getInstance(kUser)->execute(
                      inserted, "INSERT INTO Spaces_Participants(Guid,Email,FullName) VALUES('lone','bare@x.org',NULL);"),
                  0);
        TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g4").remove();
        // A space marked deleted with its rows still there: each run of its rows
        // is a delete entry in its place.
        EXPECT_EQ(mgr->getInstance(kUser)->execute(inserted, "UPDATE Spaces SET deleted=1 WHERE Guid='g7';"), 0);
        const TTimestamp mark = later(TTimestamp());
        later(mark);
        TSpaceXML changed("", nullptr, TTimestamp::SECONDS);
        fillSpace(changed, "g5", T0);
        spacetest::addParticipant(changed, PARTICIPANT_ATTENDEE, "Dee", "dee@x.org", RESPONSE_MEETING_CREATED);
        EXPECT_TRUE(saveSpace(changed));
        TSpaceTable::DbEntry(kUser, TSpaceTable::KEY_GUID, "g0").remove();
        return mark;
    }

    static std::string entriesOf(const Changes::DbChangesXML& list)
    {
        std::string out;
        for (size_t i = 0; i < list.changeList.size(); ++i)
            TSerialXML::List<Changes::DbChangeXML>::appendItemJSON(out, list.changeList.at(i), i == 0);
        return out;
    }

    static Changes::MoreDeletes deletedSince(const TTimestamp& since)
    {
        return [since] { return TSpaceTable(kUser).deletedSince(since); };
    }
};

TEST_F(SpaceChanges, RecordsReadFromRowsAreTheRecordsTheirDocumentsGive)
{
    const TTimestamp mark = addSpacesOfEveryKind();

    const TTimestamp start(apr_time_t(0));
    const std::string bySlot = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES) + ".Start";
    struct Case
    {
        const char* name;
        TTimestamp since;
        TDatabase::Condition condition;
        std::string order;
        // Records the rows give: a space whose rows are apart gives one for
        // each run of them.
        size_t records;
        bool listed;
    } cases[] = {
        {"everything", start, TDatabase::Condition(), "", 8, true},
        {"one space", start, TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, "g2", "Spaces"), "", 1, true},
        {"since the mark", mark, TDatabase::Condition(), "", 1, true},
        {"rows of spaces apart", start, TDatabase::Condition(), bySlot, 0, true},
        {"after the last change", later(TTimestamp()), TDatabase::Condition(), "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t records = 0;
        const std::string expected = documentEntries(c.since, c.condition, c.order, records);
        if (!c.order.empty()) {
            EXPECT_GT(records, 8u);
        } else {
            EXPECT_EQ(records, c.records);
        }
        Changes held(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
        std::unique_ptr<Changes::DbChangesXML> list = held.changesWhere(c.since, c.condition, c.order);
        ASSERT_EQ(list != nullptr, c.listed);
        if (list) {
            EXPECT_EQ(entriesOf(*list), expected);
        }

        // Streamed, with the deletions the rows cannot show, as the held
        // list gives it.
        std::unique_ptr<Changes::DbChangesXML> withDeletes =
            held.changesWhere(c.since, c.condition, c.order, deletedSince(c.since));
        std::string whole = "before";
        if (withDeletes)
            withDeletes->toJSON(whole);
        Changes streamed(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
        std::string written = "before";
        EXPECT_EQ(streamed.writeJSON(c.since, c.condition, c.order, written, deletedSince(c.since)),
                  withDeletes != nullptr);
        EXPECT_EQ(written, whole);
    }

    // The deletions once each, after the spaces.
    Changes streamed(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
    std::string all;
    ASSERT_TRUE(streamed.writeJSON(start, TDatabase::Condition(), "", all, deletedSince(start)));
    const std::string g0 = "{\"Change\":{\"Delete\":{\"ID\":\"g0\"}}}";
    const std::string g4 = "{\"Change\":{\"Delete\":{\"ID\":\"g4\"}}}";
    for (const std::string& deleted : {g0, g4}) {
        ASSERT_NE(all.find(deleted), std::string::npos) << all;
        EXPECT_EQ(all.find(deleted), all.rfind(deleted));
        EXPECT_GT(all.find(deleted), all.rfind("\"Guid\":\"lone\""));
    }
    // The space marked deleted, from its rows, among the spaces.
    const std::string g7 = "{\"Change\":{\"Delete\":{\"ID\":\"g7\"}}}";
    ASSERT_NE(all.find(g7), std::string::npos) << all;
    EXPECT_LT(all.find(g7), all.rfind("\"Guid\":\"lone\""));
}

TEST_F(SpaceChanges, TextsWrittenStraightFromTheRowsAreTheTextsTheirFieldsKeep)
{
    // Rows as another writer may leave them: quotes, backslashes and control
    // bytes in the texts, NULLs, and an e-mail in capitals, which its field
    // keeps folded.
    int rows = 0;
    const std::shared_ptr<TDatabaseInstance> db = mgr->getInstance(kUser);
    ASSERT_EQ(db->execute(rows, "INSERT INTO Spaces(lastmod,deleted,Guid,SpaceID,Summary,MeetingLength,Location,"
                                "IsRemote,Status,StatusUpdateTime) VALUES (1,0,'t1',NULL,'a\"b\\c' || char(1) || "
                                "char(9) || '\xc3\xa9','30','','','Created',NULL);"),
              0);
    ASSERT_EQ(db->execute(rows, "INSERT INTO Spaces_Participants(Guid,Email,FullName,ZorbelId,Type,TimeZone,SpaceURL) "
                                "VALUES ('t1','MiXeD@Example.ORG',NULL,'z\"1','Organizer','Zone' || char(10),"
                                "'http://x/?a=\"b\"]]>'),('t1','plain@x.org','Ann','',NULL,NULL,NULL);"),
              0);
    ASSERT_EQ(db->execute(rows, "INSERT INTO Spaces_Responses(Guid,Email,Status,Timestamp) "
                                "VALUES ('t1','plain@x.org','Accepted',NULL);"),
              0);
    const TTimestamp start(apr_time_t(0));
    Changes held(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
    std::unique_ptr<Changes::DbChangesXML> list = held.changesWhere(start, TDatabase::Condition(), "");
    ASSERT_TRUE(list);
    std::string whole;
    list->toJSON(whole);
    Changes streamed(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
    std::string written;
    ASSERT_TRUE(streamed.writeJSON(start, TDatabase::Condition(), "", written));
    EXPECT_EQ(written, whole);
    for (const char* text : {"\"Summary\":\"a\\\"b\\\\c\\u0001\\t\xc3\xa9\"", "\"SpaceID\":\"\"",
                             "\"Email\":\"mixed@example.org\"", "\"FullName\":\"\"", "\"ZorbelId\":\"z\\\"1\"",
                             "\"TimeZone\":\"Zone\\n\"", "\"SpaceURL\":\"http://x/?a=\\\"b\\\"]]>\""})
        EXPECT_NE(written.find(text), std::string::npos) << text << " in " << written;
}

TEST_F(SpaceChanges, AListReadInPartsIsTheListReadWhole)
{
    using Connection = TDatabaseMgr::Connection;
    // No rows, or one space's rows alone: no place to cut.
    EXPECT_TRUE(TSpaceTable::rowParts(kUser, Connection::Reading, 2).empty());
    TSpaceXML one("", nullptr, TTimestamp::SECONDS);
    fillSpace(one, "g0", T0);
    ASSERT_TRUE(saveSpace(one));
    EXPECT_TRUE(TSpaceTable::rowParts(kUser, Connection::Reading, 2).empty());

    const TTimestamp mark = addSpacesOfEveryKind();
    // A space whose rows are apart: each run an entry, the space counted once.
    int inserted = 0;
    ASSERT_EQ(mgr->getInstance(kUser)->execute(
                  inserted, "INSERT INTO Spaces_Participants(Guid,Email,FullName) VALUES('g2','late@x.org','Late');"),
              0);
    TDatabase::ResultSet ends(mgr->getInstance(kUser)->driverConfig());
    ASSERT_EQ(mgr->getInstance(kUser)->select(ends, "SELECT min(TblIndex), max(TblIndex) FROM Spaces_Participants"), 0);
    const int64_t first = std::atoll(ends.getEntry(0));
    const int64_t last = std::atoll(ends.getEntry(1));
    ASSERT_GT(last - first, 10);
    const std::string row = "Spaces_Participants.TblIndex";
    auto parts = [&](std::vector<int64_t> cuts) {
        // Each cut begins the next part's rows.
        std::vector<Changes::Part> made;
        for (const TDatabase::Condition& range : TDatabase::Condition::rangesBetween(row, cuts))
            made.push_back(Changes::Part{range, TDatabaseMgr::reading(made.size())});
        return made;
    };
    const TTimestamp start(apr_time_t(0));
    const struct
    {
        const char* name;
        TTimestamp since;
        TDatabase::Condition condition;
    } reads[] = {
        {"everything", start, TDatabase::Condition()},
        {"local spaces", start, TSpaceTable::isRemoteCondition()},
        {"one space", start, TSpaceTable::keyCondition(TSpaceTable::KEY_GUID, "g2", "Spaces")},
        {"since the mark", mark, TDatabase::Condition()},
    };
    std::vector<std::vector<int64_t>> cutsOfEachRead;
    // Every place of one cut, within a space's rows too, and before and
    // after all rows; three parts.
    for (int64_t cut = first; cut <= last + 1; ++cut)
        cutsOfEachRead.push_back({cut});
    cutsOfEachRead.push_back({first + 2, last - 1});
    cutsOfEachRead.push_back({first + 3, first + 3});
    for (const auto& read : reads) {
        SCOPED_TRACE(read.name);
        std::string whole = "before";
        Changes wholly(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
        ASSERT_TRUE(wholly.writeJSON(read.since, read.condition, "", whole, deletedSince(read.since)));
        for (const std::vector<int64_t>& cuts : cutsOfEachRead) {
            SCOPED_TRACE(testing::PrintToString(cuts));
            Changes inParts(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
            std::string text = "before";
            size_t headSize = 0;
            EXPECT_TRUE(inParts.writeJSONInParts(read.since, read.condition, "", parts(cuts), text,
                                                 deletedSince(read.since), &headSize));
            EXPECT_EQ(text, whole);
            EXPECT_EQ(headSize, whole.find("[") + 1 - std::string("before").size());
        }
    }

    // The parts the table gives cut where another space's rows begin, each
    // with rows; read through them, the list is the list read whole.
    std::string whole = "before";
    Changes wholly(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
    ASSERT_TRUE(wholly.writeJSON(start, TDatabase::Condition(), "", whole, deletedSince(start)));
    for (size_t count : {2, 3, 4}) {
        SCOPED_TRACE(count);
        const std::vector<TDatabase::Condition> ranges = TSpaceTable::rowParts(kUser, Connection::Reading, count);
        ASSERT_GE(ranges.size(), 2u);
        ASSERT_LE(ranges.size(), count);
        std::vector<Changes::Part> tableParts;
        for (size_t at = 0; at < ranges.size(); ++at) {
            tableParts.push_back({ranges[at], TDatabaseMgr::reading(at)});
            TDatabase::ResultSet rows(mgr->getInstance(kUser)->driverConfig());
            ASSERT_EQ(mgr->getInstance(kUser)->select(rows, "SELECT count(*) FROM Spaces_Participants WHERE " +
                                                                ranges[at].text()),
                      0);
            EXPECT_GT(std::atoi(rows.getEntry(0)), 0) << ranges[at].text();
            if (at == 0)
                continue;
            TDatabase::ResultSet border(mgr->getInstance(kUser)->driverConfig());
            ASSERT_EQ(mgr->getInstance(kUser)->select(
                          border, "SELECT (SELECT Guid FROM Spaces_Participants WHERE " + ranges[at - 1].text() +
                                      " ORDER BY TblIndex DESC LIMIT 1), (SELECT Guid FROM Spaces_Participants WHERE " +
                                      ranges[at].text() + " ORDER BY TblIndex LIMIT 1)"),
                      0);
            EXPECT_STRNE(border.getEntry(0), border.getEntry(1));
        }
        Changes inParts(mgr.get(), kUser, TSpaceTable::kTableName, "Space");
        std::string text = "before";
        EXPECT_TRUE(inParts.writeJSONInParts(start, TDatabase::Condition(), "", tableParts, text, deletedSince(start)));
        EXPECT_EQ(text, whole);
    }
    EXPECT_TRUE(TSpaceTable::rowParts(kUser, Connection::Reading, 1).empty());
}

}
