#pragma once
// The comments of the participants' responses to spaces, keyed by the space
// and the participant's e-mail; not observed.
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbentries.h"

#include <string>

class TSpaceCommentsTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "Spaces_Comments";

    // TblIndx (autoincrement key), Guid, Email, Msg, Timestamp.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };

    // The comments of one space, in replace mode.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, const std::string& guid);
    };

    explicit TSpaceCommentsTable(const std::string& userId);

    static const Schema& schema();
};
