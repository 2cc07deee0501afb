#pragma once
// The spaces (meeting proposals) of one user: one row per space in the
// observed table "Spaces", the repeated parts in the child tables of the
// participants, responses, comments and time slots. Loading, saving, listing
// and removing spaces run under the process-wide "SpaceTableMutex".
#include "base/tlock.h"
#include "base/tlockguard.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <memory>
#include <string>
#include <vector>

class TSpaceQueryXML;
class TSpaceRowSink;
class TSpaceXML;

class TSpaceTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "Spaces";

    // How a space is named: by the central service's id or by its own key.
    enum KeyKind { KEY_SPACE_ID = 0, KEY_GUID = 1 };

    // Guid (key), SpaceID, Summary, MeetingLength, Location, IsRemote,
    // Status, StatusUpdateTime.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };

    class XMLAdapter;

    // One space, found by SpaceID or Guid; holds "SpaceTableMutex" from the
    // end of its construction until it is destroyed.
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& userId, int keyKind, const std::string& keyValue);

    private:
        TLockGuard _hold;
    };

    // Spaces read as one "Spaces" list, written in merge mode; holds
    // "SpaceTableMutex" for its lifetime. Spaces received from peers are
    // never part of it.
    class DbEntries : public TXMLDbEntries
    {
    public:
        // The condition (the program's own text) with the order; spaces of
        // peers are left out.
        DbEntries(const std::string& userId, const std::string& condition, const std::string& orderBy);
        // A query prepared by querySpaces, used unchanged.
        DbEntries(const std::string& userId, const TDatabase::Query& query);

    private:
        TLockGuard _hold;
    };

    // The spaces to list: the local ones, with a date window when the query
    // has one.
    class SpaceFilter : public TDatabase::Condition
    {
    public:
        SpaceFilter();
        explicit SpaceFilter(const TSpaceQueryXML& query);
    };

    explicit TSpaceTable(const std::string& userId);

    static const Schema& schema();
    // Declares the space tables of a user, each created when missing:
    // Spaces, Spaces_Participants, Spaces_Responses, Spaces_UploadConflicts,
    // Spaces_Comments, Spaces_OriginalSpaceTimes, Spaces_ResponseTimes,
    // Spaces_ConflictTimes.
    static void registerSchemas(TDatabaseMgr& dbMgr, const std::string& userId);
    // The indexes the record query reads the child tables by; once those
    // tables are declared (registerSchemas ends with it).
    static void addRecordIndexes(TDatabaseMgr& dbMgr, const std::string& userId);
    // Registers the user's XMLAdapter; after registerSchemas.
    static void registerAdapter(const std::string& userId);

    static TLock& getLock();

    // The SpaceID of the live space with that Guid; "" when there is none.
    std::string getSpaceId(const std::string& guid);
    // 0 on success, else the engine's code.
    int setSpaceId(const std::string& guid, const std::string& spaceId);
    // Appends the distinct Guids the query selects over the list, in row order.
    void findGuids(const TDatabase::SelectList& list, const TDatabase::Query& query,
                   std::vector<std::string>& guids);
    // The Guids of the local spaces deleted after since. The record query
    // starts from the participants, whose rows go with the space, so change
    // reads over it cannot see these.
    std::vector<std::string> deletedSince(const TTimestamp& since);

    // Up to count ranges of the participants' rows that take every row once,
    // each all rows before the next one's in row order, cut near each count-th
    // of the rows where another space's rows begin than those before (read
    // through connection): the record query's rows in parts that keep a
    // space's following rows together. None without such a place.
    static std::vector<TDatabase::Condition> rowParts(const std::string& userId,
                                                      TDatabaseMgr::Connection connection, size_t count);

    // "SpaceID" (0), "Guid" (1), "" otherwise.
    static std::string keyColumn(int keyKind);
    // <table>.<key column> = the quoted value.
    static TDatabase::Condition keyCondition(int keyKind, const std::string& value, const std::string& tableName);
    // Spaces.IsRemote = '': the spaces not received from peers.
    static TDatabase::Condition isRemoteCondition();
    // Any of the values; the empty condition for none.
    static TDatabase::Condition guidListCondition(int keyKind, const std::vector<std::string>& values);
    // The ORDER BY text of a sort type; asserts for other values.
    static std::string sortOrder(int sortType);
    // Whether sortOrder accepts the value.
    static bool isSortType(int sortType);
    // Prepares the listing of a space query for DbEntries. False (logged,
    // out unchanged) when the query names an unknown sort. A page past the
    // last space selects nothing.
    static bool querySpaces(TDatabase::Query& out, const std::string& userId, const TSpaceQueryXML& query);
};

// Maps a whole "Space" record onto "Spaces" and its child tables. Reads the
// joined record query, one row per participant, proposed slot, response slot
// and comment, and merges every row into the record of its own space: into
// its document, or straight into a TSpaceXML when the rows of a space follow
// each other (change lists).
class TSpaceTable::XMLAdapter : public TXMLDbAdapter
{
public:
    class Participants;
    class Responses;
    class Conflicts;
    class ResponseTimes;
    class ResponseComments;
    class SpaceTimes;

    explicit XMLAdapter(const std::string& userId);

    void readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                 TDatabase::ResultSet& result) override;
    bool isNewRecord(TXMLDoc& doc, const std::string& listPath, const TDatabase::SelectList& list,
                     TDatabase::ResultSet& result) override;
    // A plain TSpaceXML (not a peer's form), filled as readRow and reading
    // the record's document fill it.
    bool readsRecord(const TSerialXML::Branch& record) const override;
    void readRecord(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                    TDatabase::ResultSet& result) override;
    // A row of the same space as the record's first row, as isNewRecord
    // tells it.
    bool continueRecord(TSerialXML::Branch* record, const std::string& key, const TDatabase::SelectList& list,
                        TDatabase::ResultSet& result) override;
    // The same records' JSON written from the rows, without the records.
    bool keepsRecordJSON(const TSerialXML::Branch& record) const override;
    void keepRecordJSON(const TDatabase::SelectList& list, TDatabase::ResultSet& result) override;
    bool continueRecordJSON(const std::string& key, const TDatabase::SelectList& list,
                            TDatabase::ResultSet& result) override;
    void writeKeptJSON(std::string& out, TDatabase::ResultSet& result) override;
    // Refuses a record the child tables could not key: no Guid, a
    // participant without e-mail, or two participants with one e-mail.
    bool collectValues(TXMLDoc& doc, const std::string& recordPath, TDatabase::ValueList& values) override;

    // Participants, Spaces, proposed slots, responses, response slots and
    // comments, joined by space and participant.
    static TDatabase::SelectList recordQuery();
    // The participants' list below a space.
    static std::string participantPath();
    // The ON condition of a joined table: on guid, or on email and guid.
    static std::string joinTable(const std::string& tableName, bool onEmail);

private:
    // The record of the row's space: the list's one space of that Guid, else
    // the record at recordPath; null when neither is there.
    static xmlNodePtr spaceOf(TXMLDoc& doc, const std::string& recordPath, const std::string& guid);
    // Adds the row's item of that table below parent unless its key is empty
    // or already there; the item added, or null.
    xmlNodePtr readChild(xmlNodePtr parent, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                         const std::string& tableName, const char* item, const char* keyColumn);
    void readConflicts(xmlNodePtr participant, const std::string& guid, const std::string& email,
                       TDatabase::ResultSet& result);
    // The participant's "ConflictTimes" element, or null for none; small
    // result sets read it into rows.
    xmlNodePtr conflictsOf(const char* guid, const char* email, TDatabase::ResultSet& result,
                           std::unique_ptr<TXMLDoc>& rows);
    class RowsRead;
    static RowsRead& rowsRead(TDatabase::ResultSet& result);
    // Merges the current row into the record whose first row began rows'
    // record: the items it has that were not read already.
    void mergeRow(TSpaceRowSink& into, RowsRead& rows, const TDatabase::SelectList& list, TDatabase::ResultSet& result);

    std::string _userId;
};
