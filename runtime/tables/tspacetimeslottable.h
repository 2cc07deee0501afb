#pragma once
// The time slots of spaces: the proposed slots of a space (kind 0), each
// participant's conflicting slots (kind 1) and the slots a participant's
// response accepts (kind 2), one table per kind, not observed. Starts and
// ends are decimal seconds.
#include "base/ttimestamp.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbentries.h"

#include <string>
#include <vector>

class TSpaceTimeslotTable : public TDatabase::Table
{
public:
    enum Kind { ORIGINAL_SPACE_TIMES = 0, CONFLICT_TIMES = 1, RESPONSE_TIMES = 2 };

    // TblIdx (autoincrement key), Guid, Email (kinds 1 and 2 only), Start, End.
    class Schema : public TDatabase::TableSchema
    {
    public:
        explicit Schema(int kind);
    };

    // The slots of one space, or of a condition, in replace mode: list tag
    // the kind name, item "Timeslot".
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, int kind, const std::string& guid);
        DbEntries(const std::string& userId, int kind, const TDatabase::Condition& condition);
    };

    TSpaceTimeslotTable(const std::string& userId, int kind);

    // The one schema object of a kind, to register.
    static const Schema& schema(int kind);
    // "OriginalSpaceTimes", "ConflictTimes", "ResponseTimes"; asserts and
    // gives "unknown" for other kinds.
    static std::string kindName(int kind);
    // "Spaces_" and the kind name.
    static std::string tableName(int kind);
    // The slots overlapping from..to, touching ends included.
    static TDatabase::Condition overlapCondition(int kind, const TTimestamp& from, const TTimestamp& to);
    // Appends the distinct Guids of the slots the condition selects, in row
    // order; nothing when the select fails.
    static void findGuids(const std::string& userId, int kind, const std::string& condition,
                          std::vector<std::string>& guids);

    int getKind() const { return _kind; }

private:
    int _kind;
};
