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

#include <map>
#include <set>
#include <typeinfo>

namespace {
const std::string kOriginalTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES);
const std::string kResponseTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::RESPONSE_TIMES);
const std::string kConflictTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES);

// Whether the row has an item of that table: its key (the table's first
// column) is not empty and was not read already.
bool isNewItem(std::set<std::string>& keys, TSpaceFieldPlan& plan, const TDatabase::SelectList& list,
               TDatabase::ResultSet& result)
{
    const char* key = result.getEntry(plan.keyColumn(list));
    return key && *key && keys.insert(key).second;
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
        std::set<std::string> responseTimes;
        std::set<std::string> comments;
    };
    std::set<std::string> originalTimes;
    // By e-mail: the participant's place in the record.
    std::map<std::string, size_t, std::less<>> participants;
    std::vector<ParticipantKeys> ofParticipant;

    void startRecord()
    {
        originalTimes.clear();
        participants.clear();
        ofParticipant.clear();
    }
};

TSpaceTable::XMLAdapter::RowsRead& TSpaceTable::XMLAdapter::rowsRead(TDatabase::ResultSet& result)
{
    auto read = std::dynamic_pointer_cast<RowsRead>(result.readerData());
    if (!read) {
        read = std::make_shared<RowsRead>();
        result.readerData() = read;
    }
    return *read;
}

xmlNodePtr TSpaceTable::XMLAdapter::conflictsOf(const std::string& guid, const std::string& email,
                                                TDatabase::ResultSet& result, std::unique_ptr<TXMLDoc>& rows)
{
    if (result.rowCount() < RowsRead::kRows) {
        TDatabase::Condition condition = keyCondition(KEY_GUID, guid, kConflictTimes);
        condition.andWith(TDatabase::Condition(kConflictTimes + ".Email", TDatabase::EQUAL, email));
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
    const auto found = read.byParticipant.find({guid, email});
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
    if (result.getString(1) != key)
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
    auto at = rows.participants.find(entry);
    if (at == rows.participants.end()) {
        at = rows.participants.emplace(entry, into.participantCount()).first;
        rows.ofParticipant.emplace_back();
        std::unique_ptr<TXMLDoc> conflictRows;
        into.addParticipant(rows.participant, rows.response, list, result,
                            conflictsOf(result.getString(1), at->first, result, conflictRows));
    }
    RowsRead::ParticipantKeys& keys = rows.ofParticipant[at->second];
    if (isNewItem(keys.responseTimes, rows.responseTime, list, result))
        into.addResponseTime(at->second, rows.responseTime, list, result);
    if (isNewItem(keys.comments, rows.comment, list, result))
        into.addComment(at->second, rows.comment, list, result);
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
    if (result.getString(1) != key)
        return false;
    RowsRead& rows = rowsRead(result);
    mergeRow(rows.json, rows, list, result);
    return true;
}

void TSpaceTable::XMLAdapter::writeKeptJSON(std::string& out, TDatabase::ResultSet& result)
{
    rowsRead(result).json.write(out);
}
