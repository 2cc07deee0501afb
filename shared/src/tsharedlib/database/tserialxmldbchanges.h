#pragma once
// Change lists of one record type: the rows of a user's observed table
// changed after a time become update entries holding the whole record, or
// delete entries holding the row's key, listed with the table's name and its
// live row count.
#include "database/tdatabase_selectlist.h"
#include "database/tdatabase_table.h"
#include "database/tdbchangereader.h"
#include "database/tdbchanges.h"
#include "database/tobservedtable.h"
#include "database/txmldbadapter.h"
#include "log/tassert.h"
#include "xml/tjsonbuilder.h"
#include "xml/txmldoc.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

template <class T>
class TSerialXMLDbChanges : public TDbChanges
{
public:
    // "Delete": the key of a deleted record.
    class DbDeleteXML : public TSerialXML::Branch
    {
    public:
        explicit DbDeleteXML(const char* = nullptr, TSerialXML::Branch* parent = nullptr) : Branch("Delete", parent)
        {
        }
        TSerialXML::String id{"ID", this};
    };

    // "Change": exactly one of the two is present.
    class DbChangeXML : public TSerialXML::Branch
    {
    public:
        explicit DbChangeXML(const char* = nullptr, TSerialXML::Branch* parent = nullptr) : Branch("Change", parent)
        {
        }
        TSerialXML::Optional<T> update{"Update", this};
        TSerialXML::Optional<DbDeleteXML> remove{"Delete", this};
    };

    // The list itself, untagged: its JSON form is a bare object.
    class DbChangesXML : public TSerialXML::Branch
    {
    public:
        DbChangesXML() : Branch("", nullptr) {}
        TSerialXML::String table{"Table", this};
        TSerialXML::Int32 total{"Total", this};
        TSerialXML::List<DbChangeXML> changeList{"ChangeList", "ignored", this};
    };

    TSerialXMLDbChanges(TDatabaseMgr* dbMgr, const std::string& userId, const std::string& tableName,
                        const std::string& recordTag)
        : _reader(dbMgr, userId, tableName, recordTag, logger()), _tableName(tableName)
    {
        // The total from mark 0 comes with the rows, without a count of its own.
        _reader.setCountingLive(true);
    }

    bool isValid() const { return _reader.isValid(); }

    std::unique_ptr<TSerialXML::Branch> getChanges(const TTimestamp& since, const std::string& where,
                                                   const std::string& order) override
    {
        return changes(since, where, order);
    }

    // The typed form of getChanges.
    std::unique_ptr<DbChangesXML> changes(const TTimestamp& since, const std::string& where, const std::string& order)
    {
        _error.clear();
        TDatabase::Condition condition;
        if (!_reader.checkFilter(where, condition, _error)) {
            LOG4CXX_WARN(logger(), "Change list of " << _tableName << " refused: " << _error);
            return nullptr;
        }
        return changesWhere(since, condition, order);
    }

    // Keys of deleted records the rows cannot show, asked for once the rows
    // are read; each is listed after the rows' entries unless one names it.
    using MoreDeletes = std::function<std::vector<std::string>()>;

    // The same for the program's own condition, built from checked pieces
    // (it may name the tables the adapter joins).
    std::unique_ptr<DbChangesXML> changesWhere(const TTimestamp& since, const TDatabase::Condition& condition,
                                               const std::string& order, const MoreDeletes& moreDeletes = nullptr)
    {
        _error.clear();
        if (!_reader.isValid()) {
            _error = _reader.error();
            LOG4CXX_WARN(logger(), "Change list of " << _tableName << " refused: " << _error);
            return nullptr;
        }
        TObservedTable* obsTable = _reader.table();
        TASSERT(logger(), obsTable);
        // Later than the last change: nothing to tell, not even an empty list.
        if (obsTable->getUpdateTime() < since)
            return nullptr;
        auto list = std::make_unique<DbChangesXML>();
        list->table = _tableName;
        DbChangeXML probe;
        int code = 0;
        if (_reader.adapter()->readsRecord(probe.update.value())) {
            code = _reader.readRecords(since, condition, order, [&](bool deleted, const std::string& key) {
                DbChangeXML& entry = list->changeList.addCopy(DbChangeXML());
                if (!deleted)
                    return static_cast<TSerialXML::Branch*>(&entry.update.value());
                entry.remove.value().id = key;
                return static_cast<TSerialXML::Branch*>(nullptr);
            });
        } else {
            code = _reader.read(since, condition, order, [&](bool deleted, const std::string& key, TXMLDoc& record) {
                DbChangeXML& entry = list->changeList.addCopy(DbChangeXML());
                if (deleted)
                    entry.remove.value().id = key;
                else
                    TSerialXML::fromMessage(entry.update.value(), record, "/");
            });
        }
        list->total.set(total(condition, code == 0));
        if (moreDeletes) {
            std::set<std::string> listed;
            for (size_t i = 0; i < list->changeList.size(); ++i)
                if (list->changeList.at(i).remove.isPresent())
                    listed.insert(list->changeList.at(i).remove.value().id.get());
            for (const std::string& key : moreDeletes())
                if (listed.insert(key).second)
                    list->changeList.addCopy(DbChangeXML()).remove.value().id = key;
        }
        return list;
    }

    // Appends what changesWhere(...)->toJSON(out) gives, one record at a
    // time, without holding the list; false, with nothing appended, where
    // changesWhere answers null. The rows are selected before the total is
    // counted, as there. An adapter that writes its records' JSON from their
    // rows builds no record at all.
    bool writeJSON(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                   std::string& out, const MoreDeletes& moreDeletes = nullptr)
    {
        DbChangeXML probe;
        TXMLDbAdapter* adapter = _reader.isValid() ? _reader.adapter().get() : nullptr;
        const bool direct = adapter && adapter->writesRecordJSON(probe.update.value());
        const bool kept = adapter && !direct && adapter->keepsRecordJSON(probe.update.value());
        if (!direct && !kept && (!adapter || !adapter->readsRecord(probe.update.value()))) {
            std::unique_ptr<DbChangesXML> list = changesWhere(since, condition, order, moreDeletes);
            if (!list)
                return false;
            list->toJSON(out);
            return true;
        }
        _error.clear();
        TObservedTable* obsTable = _reader.table();
        TASSERT(logger(), obsTable);
        if (obsTable->getUpdateTime() < since)
            return false;
        // The list's head, with the total, is written once the rows are in;
        // its empty list's "[]}" is left open for the entries.
        bool headWritten = false;
        auto writeHead = [&](bool rowsSelected) {
            if (headWritten)
                return;
            DbChangesXML head;
            head.table = _tableName;
            head.total.set(total(condition, rowsSelected));
            head.toJSON(out);
            TASSERT(logger(), out.size() >= 3 && out.compare(out.size() - 3, 3, "[]}") == 0);
            out.resize(out.size() - 2);
            headWritten = true;
        };
        bool first = true;
        std::set<std::string> deletes;
        const int code = direct ? writeRows(since, condition, order, out, first, deletes, writeHead)
                         : kept ? writeKept(since, condition, order, out, first, deletes, writeHead)
                                : writeRecords(since, condition, order, out, first, deletes, writeHead);
        writeHead(code == 0);
        if (moreDeletes) {
            for (const std::string& key : moreDeletes()) {
                if (!deletes.insert(key).second)
                    continue;
                appendRemoval(out, key, first);
                first = false;
            }
        }
        out += "]}";
        return true;
    }

private:
    using Entries = TSerialXML::List<DbChangeXML>;
    using HeadWriter = std::function<void(bool rowsSelected)>;

    // The entry of a deleted record, as the list writes it.
    static void appendRemoval(std::string& out, const std::string& key, bool first)
    {
        DbChangeXML entry;
        entry.remove.value().id = key;
        Entries::appendItemJSON(out, entry, first);
    }

    // An empty entry as the list writes it, "{...{}}", less its last "}}".
    static std::string entryHead()
    {
        std::string shell;
        Entries::appendItemJSON(shell, DbChangeXML(), true);
        TASSERT(logger(), shell.size() >= 3 && shell.compare(shell.size() - 3, 3, "{}}") == 0);
        return shell.substr(0, shell.size() - 2);
    }

    // One record a row, each written from its row between the two halves of
    // an empty entry; deleted rows as entries. deletes takes their keys.
    int writeRows(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                  std::string& out, bool& first, std::set<std::string>& deletes, const HeadWriter& writeHead)
    {
        TXMLDbAdapter& adapter = *_reader.adapter();
        const std::string shellHead = entryHead();
        const std::string nextHead = "," + shellHead;
        return _reader.readRows(since, condition, order,
                                [&](bool deleted, const std::string& key, const TDatabase::SelectList& list,
                                    TDatabase::ResultSet& result) {
                                    writeHead(true);
                                    const size_t start = out.size();
                                    if (deleted) {
                                        appendRemoval(out, key, first);
                                        deletes.insert(key);
                                    } else {
                                        out += first ? shellHead : nextHead;
                                        adapter.writeRecordJSON(out, list, result);
                                        out.append("}}", 2);
                                    }
                                    // The first entry's size stands for the others.
                                    if (first && _reader.rowsSelected() > 1)
                                        TJSONBuilder::reserveFor(out, size_t(_reader.rowsSelected() - 1),
                                                                 out.size() - start);
                                    first = false;
                                });
    }

    // Records read from their rows, a record possibly over several rows,
    // each written once its last row is in.
    int writeRecords(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                     std::string& out, bool& first, std::set<std::string>& deletes, const HeadWriter& writeHead)
    {
        std::unique_ptr<DbChangeXML> entry;
        auto flush = [&] {
            if (!entry)
                return;
            const size_t start = out.size();
            Entries::appendItemJSON(out, *entry, first);
            // The first entry's size, and its rows, stand for the others.
            const int rowsEach = _reader.rowsRead();
            if (first && rowsEach > 0 && _reader.rowsSelected() > rowsEach)
                TJSONBuilder::reserveFor(out, size_t((_reader.rowsSelected() - rowsEach) / rowsEach),
                                         out.size() - start);
            first = false;
            entry.reset();
        };
        const int code = _reader.readRecords(since, condition, order, [&](bool deleted, const std::string& key) {
            writeHead(true);
            flush();
            entry = std::make_unique<DbChangeXML>();
            if (!deleted)
                return static_cast<TSerialXML::Branch*>(&entry->update.value());
            entry->remove.value().id = key;
            deletes.insert(key);
            return static_cast<TSerialXML::Branch*>(nullptr);
        });
        flush();
        return code;
    }

    // Records over several rows, each kept by the adapter from its rows and
    // written between the two halves of an empty entry once its last row is
    // in, while the rows are still there; deleted records as entries, in
    // the order writeRecords gives.
    int writeKept(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                  std::string& out, bool& first, std::set<std::string>& deletes, const HeadWriter& writeHead)
    {
        TXMLDbAdapter& adapter = *_reader.adapter();
        const std::string shellHead = entryHead();
        const std::string nextHead = "," + shellHead;
        bool open = false;
        bool kept = false;
        std::string key;
        int row = 0;
        int recordRow = 0;
        auto flush = [&](TDatabase::ResultSet& result) {
            if (!kept)
                return;
            const size_t start = out.size();
            out += first ? shellHead : nextHead;
            adapter.writeKeptJSON(out, result);
            out.append("}}", 2);
            // The first entry's size, and its rows, stand for the others.
            if (first && recordRow > 0 && _reader.rowsSelected() > recordRow)
                TJSONBuilder::reserveFor(out, size_t((_reader.rowsSelected() - recordRow) / recordRow),
                                         out.size() - start);
            first = false;
            kept = false;
        };
        return _reader.readRows(since, condition, order,
                                [&](bool deleted, const std::string& rowKey, const TDatabase::SelectList& list,
                                    TDatabase::ResultSet& result) {
                                    const bool last = ++row == _reader.rowsSelected();
                                    const bool continued =
                                        open && (kept ? adapter.continueRecordJSON(key, list, result)
                                                      : adapter.continueRecord(nullptr, key, list, result));
                                    if (!continued) {
                                        writeHead(true);
                                        recordRow = row - 1;
                                        flush(result);
                                        open = true;
                                        key = rowKey;
                                        if (deleted) {
                                            appendRemoval(out, key, first);
                                            deletes.insert(key);
                                            first = false;
                                        } else {
                                            adapter.keepRecordJSON(list, result);
                                            kept = true;
                                        }
                                    }
                                    if (last)
                                        flush(result);
                                });
    }

    // The live rows the condition selects. Once the rows were selected with
    // it, the count leaves out the joins the condition does not need.
    int total(const TDatabase::Condition& condition, bool rowsSelected)
    {
        if (rowsSelected && _reader.liveCount() >= 0)
            return _reader.liveCount();
        TDatabase::SelectList fields = _reader.adapter()->getFields();
        TObservedTable* obsTable = _reader.table();
        return rowsSelected ? obsTable->countCheckedCondition(fields, condition) : obsTable->count(fields, condition);
    }

    static const TLoggerPtr& logger()
    {
        static TLoggerPtr instance = getLogger("Zorbel.RT.XMLDB");
        return instance;
    }

    TDbChangeReader _reader;
    std::string _tableName;
};
