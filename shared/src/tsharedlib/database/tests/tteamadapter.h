#pragma once
// Teams and their members in two tables, and an adapter that joins them: one
// record per team, the joined member rows of a team read into it.
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_tableschema.h"
#include "database/tdatabasemgr.h"
#include "database/txmldbadapter.h"
#include "xml/txmldoc.h"

#include <string>
#include <vector>

// "Teams": TeamId (text key), Name; a plain or an observed table by Base.
template <class Base = TDatabase::TableSchema>
class TeamsSchema : public Base
{
public:
    TeamsSchema() : Base("Teams")
    {
        this->addColumn("TeamId", TDatabase::TEXT);
        this->addColumn("Name", TDatabase::TEXT);
        this->setPrimaryKey("TeamId");
    }
};

// "Members": TeamId, Member (text key), Rank.
class MembersSchema : public TDatabase::TableSchema
{
public:
    MembersSchema() : TDatabase::TableSchema("Members")
    {
        addColumn("TeamId", TDatabase::TEXT);
        addColumn("Member", TDatabase::TEXT);
        addColumn("Rank", TDatabase::INTEGER);
        setPrimaryKey("Member");
    }
};

class TeamAdapter : public TXMLDbAdapter
{
public:
    // The "Teams" table (keyed by "TeamId", with a "Name") joined with the
    // given columns of "Members" on "TeamId".
    TeamAdapter(TDatabaseMgr& mgr, const std::string& db, const TDatabase::TableSchema& teams,
                const std::vector<std::string>& memberColumns)
        : TXMLDbAdapter(teams, "Team")
    {
        TDatabase::SelectList list("Teams");
        list.addColumn("TeamId");
        list.addColumn("Name");
        TDatabase::StringList members;
        for (const std::string& column : memberColumns)
            members.add(column);
        list.addJoin(true, "Members", members, "Teams.TeamId=Members.TeamId");
        setReadList(list);
        addSchemasOf(mgr, db, list);
    }
    bool isNewRecord(TXMLDoc& doc, const std::string& listPath, const TDatabase::SelectList&,
                     TDatabase::ResultSet& result) override
    {
        return doc.getValue(listPath + "/Team[last()]/TeamId") != result.getString(0);
    }
    void readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                 TDatabase::ResultSet& result) override
    {
        if (doc.count(recordPath + "/TeamId") == 0)
            readColumns(doc, recordPath, list, result, 0);
        readColumns(doc, recordPath, list, result, 1);
    }
};
