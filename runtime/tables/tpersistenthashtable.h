#pragma once
// "PersistentHash": text values under text keys, kept between runs (the
// pages' own values, the contact search's default sort order). Read and
// written as "Pair" records (TKeyValuePair) with the default record mapping.
#include "database/tdatabase.h"
#include "database/tdatabase_table.h"
#include "database/tdatabase_tableschema.h"
#include "database/txmldbentries.h"
#include "database/txmldbentry.h"

#include <string>

class TPersistentHashTable : public TDatabase::Table
{
public:
    static constexpr const char* kTableName = "PersistentHash";
    static constexpr const char* kRecordTag = "Pair";
    static constexpr const char* kListTag = "Pairs";

    // Key (text, primary key), Value (escaped text); plain, not observed.
    class Schema : public TDatabase::TableSchema
    {
    public:
        Schema();
    };
    // The one schema object to register.
    static const Schema& schema();

    // The pair of one key: loads it, or updates or inserts it on save.
    class DbEntry : public TXMLDbEntry
    {
    public:
        DbEntry(const std::string& dbName, const std::string& key);
    };

    // The pairs a condition selects; writing inserts each pair or replaces
    // the row of its key, and deletes nothing first.
    class DbEntries : public TXMLDbEntries
    {
    public:
        DbEntries(const std::string& dbName, const TDatabase::Condition& condition);
        DbEntries(const std::string& dbName, const TDatabase::Query& query);
    };

    // On the database manager the record mapping registry holds (the
    // runtime root's).
    explicit TPersistentHashTable(const std::string& dbName);

    static TDatabase::Condition keyCondition(const std::string& key);

    // True, with value set, when exactly one row holds the key; value is
    // left alone otherwise.
    bool getValue(const std::string& key, std::string& value);
    // True when the pair was written.
    bool setValue(const std::string& key, const std::string& value);
};
