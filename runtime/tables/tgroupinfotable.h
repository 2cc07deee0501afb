#pragma once
// "GroupInfo": one row per contact group of a local user, with its name and
// the member count of its last recount. Observed: a deleted group stays as a
// soft-deleted row and every change is logged for the browser pages.
#include "database/tobservedtable.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <string>

class TGroupInfoTable : public TObservedTable
{
public:
    static constexpr const char* kTableName = "GroupInfo";

    // GroupID (integer, autoincrement key), Name, NumContacts.
    class Schema : public TObservedTable::ObservedSchema
    {
    public:
        Schema();
    };
    // The one schema object to register for every user's database.
    static const Schema& schema();

    // One "Group" record, bound by its id (read as a decimal integer).
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& dbName, const std::string& groupId);
    };

    // The "Groups" list of the groups a condition selects; writing inserts
    // or replaces, deleting nothing first.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const std::string& condition);
    };

    explicit TGroupInfoTable(const std::string& dbName);
    ~TGroupInfoTable() override;

    // Name='<name>'
    static TDatabase::Condition nameCondition(const std::string& name);
    // GroupID='<id>'
    static TDatabase::Condition groupIdCondition(const std::string& groupId);
};
