// The spaces adapter's reading of records straight from the joined rows, and
// what it keeps per result set while it reads them.
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/txmldbentries.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspacefieldplan.h"
#include "tables/tspacejsonrecord.h"
#include "tables/tspacerowsink.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetable.h"
#include "tables/tspacetimeslottable.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace {
const std::string kOriginalTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES);
const std::string kResponseTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::RESPONSE_TIMES);
const std::string kConflictTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES);

// The keys met in the rows of one record, each with its place in the order
// met, kept in one text: no allocation each once the room is there. Looked
// for one by one while few, through a map once many.
class KeysMet
{
public:
    static const size_t kFew = 16;
    static const size_t npos = size_t(-1);

    void clear()
    {
        _text.clear();
        _ends.clear();
        _many.clear();
    }
    size_t size() const { return _ends.size(); }
    std::string key(size_t place) const
    {
        const size_t begin = place ? _ends[place - 1] : 0;
        return _text.substr(begin, _ends[place] - begin);
    }
    size_t find(const char* key, size_t size) const
    {
        if (_ends.size() > kFew) {
            const auto found = _many.find(std::string(key, size));
            return found == _many.end() ? npos : found->second;
        }
        size_t begin = 0;
        for (size_t place = 0; place < _ends.size(); begin = _ends[place++]) {
            if (_ends[place] - begin == size && _text.compare(begin, size, key, size) == 0)
                return place;
        }
        return npos;
    }
    // The key's place; added (at the end) when not met before.
    size_t add(const char* key, size_t size, bool& added)
    {
        const size_t place = find(key, size);
        added = place == npos;
        if (!added)
            return place;
        _text.append(key, size);
        _ends.push_back(_text.size());
        if (_ends.size() == kFew + 1) {
            for (size_t i = 0; i < _ends.size(); ++i)
                _many.emplace(this->key(i), i);
        } else if (_ends.size() > kFew + 1) {
            _many.emplace(std::string(key, size), _ends.size() - 1);
        }
        return _ends.size() - 1;
    }

private:
    std::string _text;
    // Where each key ends in _text.
    std::vector<size_t> _ends;
    std::unordered_map<std::string, size_t> _many;
};

// Whether the row has an item of that table: its key (the table's first
// column) is not empty and was not read already.
bool isNewItem(KeysMet& keys, TSpaceFieldPlan& plan, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    const char* key = result.getEntry(plan.keyColumn(list));
    bool added = false;
    if (key && *key)
        keys.add(key, std::strlen(key), added);
    return added;
}

// Whether the row is of the space of that Guid (the participant's).
bool isRowOf(TDatabase::ResultSet& result, const std::string& guid)
{
    const char* entry = result.getEntry(1);
    return guid.compare(entry ? entry : "") == 0;
}

// Appends the row's item of that table.
template <class L>
void appendItem(L& items, TSpaceFieldPlan& plan, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    items.resize(1);
    plan.read(items.at(items.size() - 1), list, result);
}

// A record's merging of rows.
class RecordSink : public TSpaceRowSink
{
public:
    explicit RecordSink(TSpaceXML& space) : _space(space) {}
    size_t participantCount() const override { return _space.participants.size(); }
    void addOriginalTime(TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                         TDatabase::ResultSet& result) override
    {
        appendItem(_space.originalSpaceTimes, plan, list, result);
    }
    void addParticipant(TSpaceFieldPlan& participant, TSpaceFieldPlan& response, const TDatabase::SelectList& list,
                        TDatabase::ResultSet& result, xmlNodePtr conflicts) override
    {
        _space.participants.resize(1);
        TSpaceXML::SpaceParticipant& added = _space.participants.at(_space.participants.size() - 1);
        participant.read(added, list, result);
        response.read(added.resp, list, result);
        // None: the list stays empty.
        added.conflictTimes.fromXML(conflicts);
    }
    void addResponseTime(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                         TDatabase::ResultSet& result) override
    {
        appendItem(_space.participants.at(participant).resp.responseTimes, plan, list, result);
    }
    void addComment(size_t participant, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
                    TDatabase::ResultSet& result) override
    {
        appendItem(_space.participants.at(participant).resp.comments, plan, list, result);
    }

private:
    TSpaceXML& _space;
};
}

// What reading one result set keeps: the conflicts of every participant of
// a long list of rows, read with one select when the first of them is asked
// for; where each table's columns go; the keys of the record being read
// from rows, compared as stored; and the JSON of the record kept.
class TSpaceTable::XMLAdapter::RowsRead : public TDatabase::ResultSet::ReaderData
{
public:
    // Rows from which one select of the whole table costs less than one per
    // participant.
    static const int kRows = 64;

    bool conflictsRead = false;
    TXMLDbEntries::Groups byParticipant;

    TSpaceFieldPlan space{kTableName};
    TSpaceFieldPlan originalTime{kOriginalTimes};
    TSpaceFieldPlan participant{TSpaceParticipantTable::kTableName};
    TSpaceFieldPlan response{TSpaceResponseTable::kTableName};
    TSpaceFieldPlan responseTime{kResponseTimes};
    TSpaceFieldPlan comment{TSpaceCommentsTable::kTableName};
    TSpaceJSONRecord json;

    struct ParticipantKeys
    {
        KeysMet responseTimes;
        KeysMet comments;
    };
    KeysMet originalTimes;
    // The e-mails, each at the participant's place in the record.
    KeysMet participants;

    void startRecord()
    {
        originalTimes.clear();
        participants.clear();
    }
    // The keys of the participant at that place, the one after the last
    // met (their room kept from record to record).
    ParticipantKeys& keysOf(size_t participant)
    {
        if (participant >= _ofParticipant.size())
            _ofParticipant.resize(participant + 1);
        return _ofParticipant[participant];
    }
    ParticipantKeys& keysOfNew(size_t participant)
    {
        ParticipantKeys& keys = keysOf(participant);
        keys.responseTimes.clear();
        keys.comments.clear();
        return keys;
    }

private:
    std::vector<ParticipantKeys> _ofParticipant;
};

TSpaceTable::XMLAdapter::RowsRead& TSpaceTable::XMLAdapter::rowsRead(TDatabase::ResultSet& result)
{
    // Asked for on every row: no shared pointer is copied to find it.
    TDatabase::ResultSet::ReaderData* data = result.readerData().get();
    if (data && typeid(*data) == typeid(RowsRead))
        return static_cast<RowsRead&>(*data);
    auto read = std::make_shared<RowsRead>();
    result.readerData() = read;
    return *read;
}

xmlNodePtr TSpaceTable::XMLAdapter::conflictsOf(const char* guid, const char* email, TDatabase::ResultSet& result,
                                                std::unique_ptr<TXMLDoc>& rows)
{
    // Rows handed out as they are read are counted so far: few only while
    // they are not every space's.
    if (!result.readsWholeTable() && result.rowCount() < RowsRead::kRows) {
        TDatabase::Condition condition = keyCondition(KEY_GUID, std::string(guid), kConflictTimes);
        condition.andWith(TDatabase::Condition(kConflictTimes + ".Email", TDatabase::EQUAL, std::string(email)));
        TXMLDbEntries slots(TXMLDbAdapter::getRegistry().getDbMgr(), _userId, kConflictTimes, "Timeslot",
                            "ConflictTimes", TDatabase::Query(condition, "TblIdx"), TXMLDbEntries::READ_ONLY);
        rows = std::make_unique<TXMLDoc>();
        slots.read(*rows);
        return xmlDocGetRootElement(rows->doc());
    }
    RowsRead& read = rowsRead(result);
    if (!read.conflictsRead) {
        TXMLDbEntries slots(TXMLDbAdapter::getRegistry().getDbMgr(), _userId, kConflictTimes, "Timeslot",
                            "ConflictTimes", TDatabase::Query(TDatabase::Condition(), "TblIdx"),
                            TXMLDbEntries::READ_ONLY);
        slots.readGroups({"Guid", "Email"}, read.byParticipant);
        read.conflictsRead = true;
    }
    // Most participants have none: no key is made to look for them.
    if (read.byParticipant.empty())
        return nullptr;
    const auto found = read.byParticipant.find({std::string(guid), std::string(email)});
    return found == read.byParticipant.end() ? nullptr : xmlDocGetRootElement(found->second->doc());
}

bool TSpaceTable::XMLAdapter::readsRecord(const TSerialXML::Branch& record) const
{
    return typeid(record) == typeid(TSpaceXML);
}

void TSpaceTable::XMLAdapter::readRecord(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                                         TDatabase::ResultSet& result)
{
    TSpaceXML& space = dynamic_cast<TSpaceXML&>(record);
    RowsRead& rows = rowsRead(result);
    rows.startRecord();
    rows.space.read(space, list, result);
    RecordSink into(space);
    mergeRow(into, rows, list, result);
}

bool TSpaceTable::XMLAdapter::continueRecord(TSerialXML::Branch* record, const std::string& key,
                                             const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    // The row's space (the participant's Guid) against the record's Guid.
    if (!isRowOf(result, key))
        return false;
    if (record) {
        RecordSink into(dynamic_cast<TSpaceXML&>(*record));
        mergeRow(into, rowsRead(result), list, result);
    }
    return true;
}

void TSpaceTable::XMLAdapter::mergeRow(TSpaceRowSink& into, RowsRead& rows, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    if (isNewItem(rows.originalTimes, rows.originalTime, list, result))
        into.addOriginalTime(rows.originalTime, list, result);
    // The e-mail is looked for as the row holds it, and copied only for a
    // participant not met before.
    const char* entry = result.getEntry(0);
    if (!entry || !*entry)
        return;
    bool added = false;
    const size_t at = rows.participants.add(entry, std::strlen(entry), added);
    RowsRead::ParticipantKeys& keys = added ? rows.keysOfNew(at) : rows.keysOf(at);
    if (added) {
        const char* guid = result.getEntry(1);
        std::unique_ptr<TXMLDoc> conflictRows;
        into.addParticipant(rows.participant, rows.response, list, result,
                            conflictsOf(guid ? guid : "", entry, result, conflictRows));
    }
    if (isNewItem(keys.responseTimes, rows.responseTime, list, result))
        into.addResponseTime(at, rows.responseTime, list, result);
    if (isNewItem(keys.comments, rows.comment, list, result))
        into.addComment(at, rows.comment, list, result);
}

bool TSpaceTable::XMLAdapter::keepsRecordJSON(const TSerialXML::Branch& record) const
{
    return readsRecord(record);
}

void TSpaceTable::XMLAdapter::keepRecordJSON(const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    RowsRead& rows = rowsRead(result);
    rows.startRecord();
    rows.json.start(rows.space, list, result);
    mergeRow(rows.json, rows, list, result);
}

bool TSpaceTable::XMLAdapter::continueRecordJSON(const std::string& key, const TDatabase::SelectList& list,
                                                 TDatabase::ResultSet& result)
{
    // As continueRecord: the row's space against the record's.
    if (!isRowOf(result, key))
        return false;
    RowsRead& rows = rowsRead(result);
    mergeRow(rows.json, rows, list, result);
    return true;
}

void TSpaceTable::XMLAdapter::writeKeptJSON(std::string& out, TDatabase::ResultSet& result)
{
    rowsRead(result).json.write(out);
}
