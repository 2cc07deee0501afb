#pragma once
// Maps one record type to the rows of one table, column by column, and the
// record's repeated parts (lists inside it) to child tables through field
// adapters. Works on documents: callers write a record into a TXMLDoc before
// saving and read it from one after loading.
#include "database/tdatabase.h"
#include "database/tdatabase_selectlist.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TXMLDoc;
class TJSONBuilder;
class TXMLDbEntries;
namespace TSerialXML {
class Branch;
}

class TXMLDbAdapter
{
public:
    class FieldAdapter;
    class SubrecordField;
    class NestedSubrecordField;
    class Registry;

    // The process-wide registry, made at the first call.
    static Registry& getRegistry();

    // Reads and writes every column of the schema but "deleted" and
    // "lastmod"; an autoincrement key is read, never written.
    TXMLDbAdapter(const TDatabase::TableSchema& schema, const std::string& recordTag);
    virtual ~TXMLDbAdapter();
    TXMLDbAdapter(const TXMLDbAdapter&) = delete;
    TXMLDbAdapter& operator=(const TXMLDbAdapter&) = delete;

    // The write columns joined by ",".
    virtual std::string getWriteColumns() const;
    // Fills the element at recordPath from the current row, then lets every
    // field adapter read its child rows.
    virtual void readRow(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                         TDatabase::ResultSet& result);
    // Whether readRowAt fills a record element where it stands as readRow
    // of its path would: then a record set hands over the element it made,
    // and no path is walked from the list's first record per row. Here only
    // without field adapters, which read through paths.
    virtual bool readsRowAt() const;
    // Fills record, the element readRow's path would name, from the current
    // row; only when readsRowAt.
    virtual void readRowAt(xmlNodePtr record, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // Whether every row is a record of its own (isNewRecord always true)
    // that writeRowText appends as the text readRowAt into a new record
    // element and that element's toString would give. Not here.
    virtual bool writesRowText() const;
    // Asserts here.
    virtual void writeRowText(std::string& out, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // No JSON form here: asserts.
    virtual void writeJson(TJSONBuilder& json, TDatabase::ResultSet& result);
    // Whether readRecord fills records of record's type: records of one row
    // each, read without a document. Not here.
    virtual bool readsRecord(const TSerialXML::Branch& record) const;
    // Fills record, of a type readsRecord accepts, from the current row as
    // readRow and TSerialXML::fromMessage of its document would. Asserts here.
    virtual void readRecord(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                            TDatabase::ResultSet& result);
    // Whether writeRecordJSON writes records of record's type: what
    // readRecord into such a record and its toJSON would append. Not here.
    virtual bool writesRecordJSON(const TSerialXML::Branch& record) const;
    // Appends the JSON form of the current row's record, without building
    // the record. Asserts here.
    virtual void writeRecordJSON(std::string& out, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // Whether the current row belongs to the record whose first row readRecord
    // was given (key: that row's key) and, when record is not null, merges it
    // in. Never here: a record is one row.
    virtual bool continueRecord(TSerialXML::Branch* record, const std::string& key,
                                const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // Records of several rows written without building them: whether the
    // three below append, for records of record's type, what readRecord and
    // continueRecord into such a record and its toJSON would. Not here.
    virtual bool keepsRecordJSON(const TSerialXML::Branch& record) const;
    // Keeps the current row as the first of a record, with the result set.
    // Asserts here.
    virtual void keepRecordJSON(const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // As continueRecord, merging the row into the record kept.
    virtual bool continueRecordJSON(const std::string& key, const TDatabase::SelectList& list,
                                    TDatabase::ResultSet& result);
    // Appends the JSON form of the record kept, and forgets it. Asserts here.
    virtual void writeKeptJSON(std::string& out, TDatabase::ResultSet& result);
    // Sets the list and order that select, more cheaply, the rows and row
    // order a change read of every record (no condition, no order of its
    // own) selects through the read list; false (unchanged) here.
    virtual bool wholeTableList(TDatabase::SelectList& list, std::string& orderBy) const;
    // Whether the current row begins a new record element; always here.
    virtual bool isNewRecord(TXMLDoc& doc, const std::string& listPath, const TDatabase::SelectList& list,
                             TDatabase::ResultSet& result);
    // Appends the values of the write columns, to be bound in their order.
    // False, when an integer column holds no integer literal: then no row
    // may be written for the record. Writes nothing itself.
    virtual bool collectValues(TXMLDoc& doc, const std::string& recordPath, TDatabase::ValueList& values);
    // Replaces the child rows of every field adapter from the record. False
    // when a child write failed. Callers run it inside the record's
    // transaction.
    virtual bool writeChildren(TXMLDoc& doc, const std::string& recordPath);
    virtual void removeChildren(const std::string& masterKey);

    // Whether a record set may give this adapter its records where they
    // stand in the list (the record forms below) instead of a copy of each
    // in a document of its own: only this class's own forms read them so; a
    // derived adapter keeps the document forms it may override.
    bool readsInPlace() const;
    // collectValues of a record element, read where it stands; a null
    // record has no children.
    bool collectRecordValues(xmlNodePtr record, TDatabase::ValueList& values);
    // writeChildren of a record element, each field reading it where it
    // stands when it can.
    bool writeRecordChildren(xmlNodePtr record);

    // The text of the record's child element of each name, as getValue of
    // "<recordPath>/<name>" gives it, in one pass over the children.
    static void childTexts(TXMLDoc& doc, const std::string& recordPath, const std::vector<std::string>& names,
                           std::vector<std::string>& texts);
    // The same below record (none: every text "").
    static void childTexts(xmlNodePtr record, const std::vector<std::string>& names, std::vector<std::string>& texts);
    // One child element per column of that table of the select list.
    void readColumns(TXMLDoc& doc, const std::string& recordPath, const TDatabase::SelectList& list,
                     TDatabase::ResultSet& result, size_t tableIndex);
    // The same below record, an element of a document.
    void readColumns(xmlNodePtr record, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                     size_t tableIndex);
    void addField(const std::shared_ptr<FieldAdapter>& field);
    void setReadList(const TDatabase::SelectList& list);
    void addSchemasOf(TDatabaseMgr& dbMgr, const std::string& dbName, const TDatabase::SelectList& list);
    // A copy of the read list.
    TDatabase::SelectList getFields() const;
    // Asserts for a table not in the map.
    const TDatabase::TableSchema& getSchema(const std::string& tableName) const;
    const std::string& getRecordTag() const { return _recordTag; }
    const std::string& getTableName() const { return _tableName; }

protected:
    std::string _recordTag;
    std::string _tableName;
    TDatabase::SelectList _readList;
    TDatabase::SelectList _writeList;
    std::map<std::string, const TDatabase::TableSchema*> _schemas;
    std::vector<std::shared_ptr<FieldAdapter>> _fields;
};

// The process-wide adapters, by database, table and record tag. A plain
// adapter is made on first use for any registered schema.
class TXMLDbAdapter::Registry
{
public:
    void setDbMgr(TDatabaseMgr* dbMgr);
    TDatabaseMgr* getDbMgr();
    // Replaces an adapter stored under the same key; users of the old one
    // keep it alive.
    void registerAdapter(const std::string& dbName, const std::shared_ptr<TXMLDbAdapter>& adapter);
    // Asserts "_dbMgr" without a manager; null (logged) for a table without
    // a registered schema.
    std::shared_ptr<TXMLDbAdapter> getAdapter(const std::string& dbName, const std::string& tableName,
                                              const std::string& recordTag);

private:
    std::mutex _mutex;
    TDatabaseMgr* _dbMgr = nullptr;
    std::map<std::string, std::shared_ptr<TXMLDbAdapter>> _adapters;
};
