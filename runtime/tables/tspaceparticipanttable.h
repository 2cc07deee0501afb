#pragma once
// The participants of spaces, one row per participant, keyed inside a space
// by the participant's e-mail; not observed.
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbentries.h"

#include <string>

class TSpaceParticipantTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "Spaces_Participants";

    // TblIndex (autoincrement key), FullName, Email, ZorbelId, Type,
    // TimeZone, SpaceURL, Guid.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };

    // The participants of one space, in replace mode.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, const std::string& guid);
    };

    explicit TSpaceParticipantTable(const std::string& userId);

    static const Schema& schema();
};
