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
                        const std::string& recordTag,
                        TDatabaseMgr::Connection connection = TDatabaseMgr::Connection::Main)
        : _reader(dbMgr, userId, tableName, recordTag, logger(), connection),
          _dbMgr(dbMgr),
          _userId(userId),
          _tableName(tableName),
          _recordTag(recordTag)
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
    // time as the rows come, without holding the list; false, with nothing
    // appended, where changesWhere answers null. The rows are selected
    // before the total is counted, as there: the list's head, which holds
    // it, goes before the entries once they are in, into the room left for
    // it, headSize bytes when given (the last head's size, which it then
    // gets): a head as long goes in without moving the entries. An adapter
    // that writes its records' JSON from their rows builds no record at all.
    bool writeJSON(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                   std::string& out, const MoreDeletes& moreDeletes = nullptr, size_t* headSize = nullptr)
    {
        const Way way = recordWay();
        if (way == Way::Tree) {
            std::unique_ptr<DbChangesXML> list = changesWhere(since, condition, order, moreDeletes);
            if (!list)
                return false;
            list->toJSON(out);
            return true;
        }
        size_t head = 0;
        if (!openList(since, out, headSize, head))
            return false;
        Entries written(out);
        std::set<std::string> deletes;
        const int code = way == Way::Direct ? writeRows(_reader, since, condition, order, written, deletes)
                         : way == Way::Kept ? writeKept(_reader, since, condition, order, written, deletes)
                                            : writeRecords(since, condition, order, written, deletes);
        if (code != 0) {
            // The select failed: what its rows gave so far is dropped, as
            // changesWhere lists none.
            written.drop();
            deletes.clear();
        }
        const size_t room = written.body - head;
        putHead(out, head, room, total(condition, code == 0), headSize);
        endList(out, written.first, deletes, moreDeletes);
        return true;
    }

    // One part of a list read in parts: the rows within range, read
    // through connection.
    struct Part
    {
        TDatabase::Condition range;
        TDatabaseMgr::Connection connection;
    };

    // What writeJSON appends, its rows read in parts at once, the first on
    // this thread, each other on a thread of its own (TBesideWork). The
    // parts' ranges must take every row of the read once, in its order: the
    // first part's rows first. The text is the same; where a record's rows
    // might be over two parts, it is read again in one (writeJSON). The room
    // left in out is shared among the parts. Fewer than two parts, or an
    // adapter that builds its records: writeJSON.
    bool writeJSONInParts(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                          const std::vector<Part>& parts, std::string& out, const MoreDeletes& moreDeletes = nullptr,
                          size_t* headSize = nullptr);

private:
    using EntryList = TSerialXML::List<DbChangeXML>;

    // How the adapter's records become JSON: from their rows, from the texts
    // it keeps, through records it reads, or through the tree of the list.
    enum class Way { Tree, Records, Kept, Direct };
    Way recordWay()
    {
        DbChangeXML probe;
        TXMLDbAdapter* adapter = _reader.isValid() ? _reader.adapter().get() : nullptr;
        if (adapter && adapter->writesRecordJSON(probe.update.value()))
            return Way::Direct;
        if (adapter && adapter->keepsRecordJSON(probe.update.value()))
            return Way::Kept;
        return adapter && adapter->readsRecord(probe.update.value()) ? Way::Records : Way::Tree;
    }

    // False when the table is unchanged since; else head is where the list
    // begins in out, and the room for its head (headSize bytes when given)
    // follows it.
    bool openList(const TTimestamp& since, std::string& out, const size_t* headSize, size_t& head)
    {
        _error.clear();
        TObservedTable* obsTable = _reader.table();
        TASSERT(logger(), obsTable);
        if (obsTable->getUpdateTime() < since)
            return false;
        head = out.size();
        out.append(headSize ? *headSize : 0, ' ');
        return true;
    }

    // The entries written into out after body, and the room made for them:
    // about as much again as they take once too little is left for a few
    // more and the head, the fresh pages mapped at once, so that out grows
    // in few steps.
    struct Entries
    {
        static const size_t kHeadRoom = 256;

        explicit Entries(std::string& text) : out(text), body(text.size()) {}
        // Before an entry.
        void open()
        {
            if (count > 0 && out.capacity() - out.size() < 4 * last + kHeadRoom)
                TJSONBuilder::reserveFor(out, count, (out.size() - body) / count + kHeadRoom / count);
            start = out.size();
        }
        // After it.
        void close()
        {
            last = out.size() - start;
            ++count;
            first = false;
        }
        void drop()
        {
            out.resize(body);
            count = 0;
            first = true;
        }

        std::string& out;
        const size_t body;
        bool first = true;
        size_t count = 0;
        size_t start = 0;
        size_t last = 0;
    };

    // The entry of a deleted record, as the list writes it.
    static void appendRemoval(std::string& out, const std::string& key, bool first)
    {
        DbChangeXML entry;
        entry.remove.value().id = key;
        EntryList::appendItemJSON(out, entry, first);
    }

    // After the entries (first: whether there are none), the deletions the
    // rows could not show, each unless deletes names it, then the list's end.
    static void endList(std::string& out, bool first, std::set<std::string>& deletes, const MoreDeletes& moreDeletes)
    {
        if (moreDeletes) {
            Entries written(out);
            written.first = first;
            for (const std::string& key : moreDeletes()) {
                if (!deletes.insert(key).second)
                    continue;
                written.open();
                appendRemoval(out, key, written.first);
                written.close();
            }
        }
        out += "]}";
    }

    // An empty entry as the list writes it, "{...{}}", less its last "}}".
    static std::string entryHead()
    {
        std::string shell;
        EntryList::appendItemJSON(shell, DbChangeXML(), true);
        TASSERT(logger(), shell.size() >= 3 && shell.compare(shell.size() - 3, 3, "{}}") == 0);
        return shell.substr(0, shell.size() - 2);
    }

    // One part of writeJSONInParts: its reader, its entries' text (but the
    // first part's, which go into the list's own), what the rows gave.
    struct PartRead;
    // The keys of the first and last entries written.
    struct EndKeys
    {
        void note(const char* key)
        {
            if (!seen)
                first = key;
            last = key;
            seen = true;
        }
        bool seen = false;
        std::string first;
        std::string last;
    };

    // The list's head, with the table's name and total, as the list writes
    // it less its empty list's "]}", put in the room of that size at `at`;
    // headSize, when given, gets its size.
    void putHead(std::string& out, size_t at, size_t room, int count, size_t* headSize)
    {
        DbChangesXML head;
        head.table = _tableName;
        head.total.set(count);
        std::string text;
        head.toJSON(text);
        TASSERT(logger(), text.size() >= 3 && text.compare(text.size() - 3, 3, "[]}") == 0);
        out.replace(at, room, text, 0, text.size() - 2);
        if (headSize)
            *headSize = text.size() - 2;
    }

    // One record a row, each written from its row between the two halves of
    // an empty entry; deleted rows as entries. deletes takes their keys,
    // ends, when given, the first and last.
    static int writeRows(TDbChangeReader& reader, const TTimestamp& since, const TDatabase::Condition& condition,
                         const std::string& order, Entries& written, std::set<std::string>& deletes,
                         EndKeys* ends = nullptr)
    {
        TXMLDbAdapter& adapter = *reader.adapter();
        const std::string shellHead = entryHead();
        const std::string nextHead = "," + shellHead;
        std::string& out = written.out;
        return reader.readRows(since, condition, order,
                               [&](bool deleted, const char* key, const TDatabase::SelectList& list,
                                   TDatabase::ResultSet& result) {
                                   if (ends)
                                       ends->note(key);
                                   written.open();
                                   if (deleted) {
                                       appendRemoval(out, key, written.first);
                                       deletes.insert(key);
                                   } else {
                                       out += written.first ? shellHead : nextHead;
                                       adapter.writeRecordJSON(out, list, result);
                                       out.append("}}", 2);
                                   }
                                   written.close();
                               });
    }

    // Records read from their rows, a record possibly over several rows,
    // each written once its last row is in.
    int writeRecords(const TTimestamp& since, const TDatabase::Condition& condition, const std::string& order,
                     Entries& written, std::set<std::string>& deletes)
    {
        std::unique_ptr<DbChangeXML> entry;
        auto flush = [&] {
            if (!entry)
                return;
            written.open();
            EntryList::appendItemJSON(written.out, *entry, written.first);
            written.close();
            entry.reset();
        };
        const int code = _reader.readRecords(since, condition, order, [&](bool deleted, const std::string& key) {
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
    // in, while the rows' result set is still there; deleted records as
    // entries, in the order writeRecords gives.
    static int writeKept(TDbChangeReader& reader, const TTimestamp& since, const TDatabase::Condition& condition,
                         const std::string& order, Entries& written, std::set<std::string>& deletes,
                         EndKeys* ends = nullptr)
    {
        TXMLDbAdapter& adapter = *reader.adapter();
        const std::string shellHead = entryHead();
        const std::string nextHead = "," + shellHead;
        std::string& out = written.out;
        bool open = false;
        bool kept = false;
        std::string key;
        auto flush = [&](TDatabase::ResultSet& result) {
            if (!kept)
                return;
            written.open();
            out += written.first ? shellHead : nextHead;
            adapter.writeKeptJSON(out, result);
            out.append("}}", 2);
            written.close();
            kept = false;
        };
        return reader.readRows(
            since, condition, order,
            [&](bool deleted, const char* rowKey, const TDatabase::SelectList& list,
                TDatabase::ResultSet& result) {
                const bool continued = open && (kept ? adapter.continueRecordJSON(key, list, result)
                                                     : adapter.continueRecord(nullptr, key, list, result));
                if (continued)
                    return;
                flush(result);
                open = true;
                key = rowKey;
                if (ends)
                    ends->note(rowKey);
                if (deleted) {
                    written.open();
                    appendRemoval(out, key, written.first);
                    written.close();
                    deletes.insert(key);
                } else {
                    adapter.keepRecordJSON(list, result);
                    kept = true;
                }
            },
            flush);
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
    TDatabaseMgr* _dbMgr;
    std::string _userId;
    std::string _tableName;
    std::string _recordTag;
};

#include "database/tserialxmldbchanges_parts.h"
