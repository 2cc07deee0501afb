// The spaces adapter's reading of records straight from the joined rows, and
// what it keeps per result set while it reads them.
#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "database/txmldbentries.h"
#include "tables/tspacecommentstable.h"
#include "tables/tspaceparticipanttable.h"
#include "tables/tspaceresponsetable.h"
#include "tables/tspacetable.h"
#include "tables/tspacetimeslottable.h"
#include "xml/tspacexml.h"
#include "xml/txmldoc.h"

#include <cstring>
#include <map>
#include <set>
#include <typeinfo>

namespace {
const std::string kOriginalTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::ORIGINAL_SPACE_TIMES);
const std::string kResponseTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::RESPONSE_TIMES);
const std::string kConflictTimes = TSpaceTimeslotTable::tableName(TSpaceTimeslotTable::CONFLICT_TIMES);

template <class E>
bool readEnum(TSerialXML::Leaf& field, const char* text)
{
    auto* named = dynamic_cast<TSerialXML::Enum<E>*>(&field);
    if (!named)
        return false;
    if (*text)
        *named = std::string(text);
    else
        named->set(named->count());
    return true;
}

// Sets field from a stored value as reading the element the document route
// makes of it sets it: a NULL or empty value is an element without text.
void readValue(TSerialXML::Leaf& field, const char* entry)
{
    const char* text = entry ? entry : "";
    if (auto* string = dynamic_cast<TSerialXML::String*>(&field)) {
        string->set(text);
        return;
    }
    if (auto* time = dynamic_cast<TSerialXML::DateAndTime*>(&field)) {
        if (*text)
            time->set(TTimestamp(text, time->format()));
        else
            time->Element<int32_t>::set(0);
        return;
    }
    if (readEnum<TSpaceStatus>(field, text) || readEnum<TSpaceParticipantType>(field, text) ||
        readEnum<TSpaceResponse>(field, text))
        return;
    // Any other kind of field reads such an element.
    xmlNodePtr element = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(field.name()));
    if (*text)
        xmlAddChild(element, xmlNewText(reinterpret_cast<const xmlChar*>(text)));
    field.fromXML(element);
    xmlFreeNode(element);
}

// Each column of that table of the list into the record's first field of
// its name; columns without one are left out, as reading a document does.
void readFields(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
                 size_t table)
{
    const int position = list.columnOffset(table);
    const std::vector<std::string>& columns = list.columnsOf(table).items();
    for (size_t k = 0; k < columns.size(); ++k) {
        for (TSerialXML::Leaf* field : record.children()) {
            if (std::strcmp(field->name(), columns[k].c_str()) == 0) {
                readValue(*field, result.getEntry(position + int(k)));
                break;
            }
        }
    }
}

// Appends the row's item of that table unless its key (the table's first
// column) is empty or was read already.
template <class L>
void readItem(L& items, std::set<std::string>& keys, const TDatabase::SelectList& list,
              TDatabase::ResultSet& result, const std::string& tableName)
{
    const size_t table = list.findTable(tableName);
    std::string key = result.getString(list.columnOffset(table));
    if (key.empty() || !keys.insert(std::move(key)).second)
        return;
    items.resize(1);
    readFields(items.at(items.size() - 1), list, result, table);
}
}

// What reading one result set keeps: the conflicts of every participant of
// a long list of rows, read with one select when the first of them is asked
// for; and the keys of the record being read from rows, compared as stored.
class TSpaceTable::XMLAdapter::RowsRead : public TDatabase::ResultSet::ReaderData
{
public:
    // Rows from which one select of the whole table costs less than one per
    // participant.
    static const int kRows = 64;

    bool conflictsRead = false;
    TXMLDbEntries::Groups byParticipant;

    struct ParticipantKeys
    {
        std::set<std::string> responseTimes;
        std::set<std::string> comments;
    };
    std::set<std::string> originalTimes;
    // By e-mail: the participant's place in the record.
    std::map<std::string, size_t> participants;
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
    readFields(space, list, result, list.findTable(kTableName));
    mergeRow(space, rows, list, result);
}

bool TSpaceTable::XMLAdapter::continueRecord(TSerialXML::Branch* record, const std::string& key,
                                             const TDatabase::SelectList& list, TDatabase::ResultSet& result)
{
    // The row's space (the participant's Guid) against the record's Guid.
    if (result.getString(1) != key)
        return false;
    if (record)
        mergeRow(dynamic_cast<TSpaceXML&>(*record), rowsRead(result), list, result);
    return true;
}

void TSpaceTable::XMLAdapter::mergeRow(TSpaceXML& space, RowsRead& rows, const TDatabase::SelectList& list,
                                       TDatabase::ResultSet& result)
{
    readItem(space.originalSpaceTimes, rows.originalTimes, list, result, kOriginalTimes);
    const std::string email = result.getString(0);
    if (email.empty())
        return;
    const auto [at, added] = rows.participants.emplace(email, space.participants.size());
    if (added) {
        space.participants.resize(1);
        rows.ofParticipant.emplace_back();
        TSpaceXML::SpaceParticipant& participant = space.participants.at(at->second);
        readFields(participant, list, result, list.findTable(TSpaceParticipantTable::kTableName));
        readFields(participant.resp, list, result, list.findTable(TSpaceResponseTable::kTableName));
        std::unique_ptr<TXMLDoc> conflictRows;
        // None: the list stays empty.
        participant.conflictTimes.fromXML(conflictsOf(result.getString(1), email, result, conflictRows));
    }
    TSpaceXML::SpaceParticipant& participant = space.participants.at(at->second);
    RowsRead::ParticipantKeys& keys = rows.ofParticipant[at->second];
    readItem(participant.resp.responseTimes, keys.responseTimes, list, result, kResponseTimes);
    readItem(participant.resp.comments, keys.comments, list, result, TSpaceCommentsTable::kTableName);
}
