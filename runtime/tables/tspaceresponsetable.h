#pragma once
// The responses of the participants of spaces, one row per participant
// ("Resp"), keyed by the space and the participant's e-mail; not observed.
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbadapter.h"
#include "database/txmldbentries.h"

#include <string>

class TSpaceResponseTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "Spaces_Responses";

    // TblIndex (autoincrement key), Guid, Email, Status, Timestamp.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };

    // The responses of one space under the given list tag, in replace mode.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& userId, const std::string& listTag, const std::string& guid);
    };

    // The plain mapping of "Resp" records onto the table.
    class XMLAdapter : public TXMLDbAdapter
    {
    public:
        explicit XMLAdapter(const std::string& userId);
    };

    explicit TSpaceResponseTable(const std::string& userId);

    static const Schema& schema();
};
