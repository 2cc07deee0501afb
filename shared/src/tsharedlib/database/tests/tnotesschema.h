#pragma once
// Notes (an observed table) whose records carry a list of items kept in the
// rows of NoteItems, tied to their note by its key.
#include "database/tdatabase_tableschema.h"
#include "database/tdatabasemgr.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "database/txmldbadapter_fields.h"
#include "database/txmldbentries.h"

#include <memory>
#include <string>

// Key (text key), Title, Body (escaped text), Count (integer).
class NotesSchema : public TObservedTable::ObservedSchema
{
public:
    NotesSchema() : TObservedTable::ObservedSchema("Notes")
    {
        addColumn("Key", TDatabase::TEXT);
        addColumn("Title", TDatabase::TEXT);
        addColumn("Body", TDatabase::ESCAPED_TEXT);
        addColumn("Count", TDatabase::INTEGER);
        setPrimaryKey("Key");
    }
};

// Id (autoincrement key), Key (the note's), Text.
class ItemsSchema : public TDatabase::TableSchema
{
public:
    ItemsSchema() : TDatabase::TableSchema("NoteItems")
    {
        addColumn("Id", TDatabase::INTEGER);
        addColumn("Key", TDatabase::TEXT);
        addColumn("Text", TDatabase::TEXT);
        setPrimaryKey("Id", true);
    }
};

// A note's <Items> of <Item>s: its rows of NoteItems in database db, in Id
// order, replaced on write.
class ItemsField : public TXMLDbAdapter::SubrecordField
{
public:
    ItemsField(TDatabaseMgr* mgr, const std::string& db) : SubrecordField("Items", "Key", "Item"), _mgr(mgr), _db(db)
    {
    }
    std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& masterKey) override
    {
        return std::make_shared<TXMLDbEntries>(
            _mgr, _db, "NoteItems", "Item", "Items",
            TDatabase::Query(TDatabase::Condition("Key", TDatabase::EQUAL, masterKey), "Id"), TXMLDbEntries::REPLACE);
    }

private:
    TDatabaseMgr* _mgr;
    std::string _db;
};
