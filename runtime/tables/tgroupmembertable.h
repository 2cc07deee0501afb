#pragma once
// "GroupMembers": one row per membership of a contact in a group. A plain
// table: rows are deleted for real and changes are not logged. A contact in
// no group has no row; the group id -1 stands for those contacts in
// conditions and is never stored.
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbentries.h"

#include <string>

class TGroupMemberXML;

class TGroupMemberTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "GroupMembers";
    // The group id that stands for "in no group".
    static constexpr const char* kUngrouped = "-1";

    // TblIdx (integer, autoincrement key), GroupID (integer), ContactID.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };
    // The one schema object to register for every user's database.
    static const Schema& schema();

    // The "GroupMembers" list of the memberships a condition selects; writing
    // first deletes every row of the condition, then inserts the list.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const std::string& condition);
    };

    explicit TGroupMemberTable(const std::string& dbName);
    ~TGroupMemberTable() override;

    // GroupID ISNULL: the contacts in no group, in the contacts select that
    // joins this table; on this table alone it matches nothing.
    static TDatabase::Condition ungroupedCondition();
    // "-1": the ungrouped condition; any other id GroupMembers.GroupID='<id>'.
    static TDatabase::Condition memberCondition(const std::string& groupId);
    // ContactID='<id>', and the member's group unless it is -1. Asserts on
    // an empty contact id.
    static TDatabase::Condition memberRowCondition(const TGroupMemberXML& member);

    // Stores the number of the group's members in its "GroupInfo" row.
    // A group without a live row (deleted, never made, or -1) is left alone:
    // nothing is created. True when the count was stored.
    static bool recountGroup(const std::string& dbName, const std::string& groupId);
    // Deletes the contact's memberships and recounts every group it was in.
    static bool removeContactFromAllGroups(const std::string& dbName, const std::string& contactId);
};
