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

// The kinds of field a stored value is read into, each as reading the
// element the document route makes of the value sets it.
enum class FieldKind { String, Time, Status, ParticipantType, Response, Other };

FieldKind kindOf(TSerialXML::Leaf& field)
{
    if (dynamic_cast<TSerialXML::String*>(&field))
        return FieldKind::String;
    if (dynamic_cast<TSerialXML::DateAndTime*>(&field))
        return FieldKind::Time;
    if (dynamic_cast<TSerialXML::Enum<TSpaceStatus>*>(&field))
        return FieldKind::Status;
    if (dynamic_cast<TSerialXML::Enum<TSpaceParticipantType>*>(&field))
        return FieldKind::ParticipantType;
    if (dynamic_cast<TSerialXML::Enum<TSpaceResponse>*>(&field))
        return FieldKind::Response;
    return FieldKind::Other;
}

template <class E>
void readEnum(TSerialXML::Leaf& field, const char* text)
{
    auto& named = static_cast<TSerialXML::Enum<E>&>(field);
    if (*text)
        named = std::string(text);
    else
        named.set(named.count());
}

// Sets field, of that kind, from a stored value: a NULL or empty value is an
// element without text.
void readValue(TSerialXML::Leaf& field, FieldKind kind, const char* entry)
{
    const char* text = entry ? entry : "";
    switch (kind) {
    case FieldKind::String: static_cast<TSerialXML::String&>(field).set(text); return;
    case FieldKind::Time: {
        auto& time = static_cast<TSerialXML::DateAndTime&>(field);
        if (*text)
            time.set(TTimestamp(text, time.format()));
        else
            time.Element<int32_t>::set(0);
        return;
    }
    case FieldKind::Status: readEnum<TSpaceStatus>(field, text); return;
    case FieldKind::ParticipantType: readEnum<TSpaceParticipantType>(field, text); return;
    case FieldKind::Response: readEnum<TSpaceResponse>(field, text); return;
    case FieldKind::Other: break;
    }
    // Any other kind of field reads such an element.
    xmlNodePtr element = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(field.name()));
    if (*text)
        xmlAddChild(element, xmlNewText(reinterpret_cast<const xmlChar*>(text)));
    field.fromXML(element);
    xmlFreeNode(element);
}

// Where the columns of one table of the list go in a record of that table's
// type: each column's field, by its place among the record's children, and
// the field's kind. Worked out on the first record read, as the list and the
// records' layout stay the same over a result set; a record of another
// type is read afresh.
class FieldPlan
{
public:
    explicit FieldPlan(const std::string& tableName) : _tableName(tableName) {}

    // The table's first column: its rows' key.
    int keyColumn(const TDatabase::SelectList& list)
    {
        if (_position < 0) {
            const size_t table = list.findTable(_tableName);
            _position = list.columnOffset(table);
            _columns = list.columnsOf(table).items();
        }
        return _position;
    }

    // Each column into the record's first field of its name; columns without
    // one are left out, as reading a document does.
    void read(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result)
    {
        keyColumn(list);
        const std::vector<TSerialXML::Leaf*>& fields = record.children();
        if (!_type || typeid(record) != *_type || fields.size() != _children)
            make(record, fields);
        for (const Field& field : _fields)
            readValue(*fields[field.child], field.kind, result.getEntry(_position + field.column));
    }

private:
    struct Field
    {
        int column;
        size_t child;
        FieldKind kind;
    };

    void make(const TSerialXML::Branch& record, const std::vector<TSerialXML::Leaf*>& fields)
    {
        _fields.clear();
        _type = &typeid(record);
        _children = fields.size();
        for (size_t k = 0; k < _columns.size(); ++k) {
            for (size_t child = 0; child < fields.size(); ++child) {
                if (std::strcmp(fields[child]->name(), _columns[k].c_str()) == 0) {
                    _fields.push_back({int(k), child, kindOf(*fields[child])});
                    break;
                }
            }
        }
    }

    std::string _tableName;
    int _position = -1;
    std::vector<std::string> _columns;
    const std::type_info* _type = nullptr;
    size_t _children = 0;
    std::vector<Field> _fields;
};
// Appends the row's item of that table unless its key (the table's first
// column) is empty or was read already.
template <class L>
void readItem(L& items, std::set<std::string>& keys, FieldPlan& plan, const TDatabase::SelectList& list,
              TDatabase::ResultSet& result)
{
    std::string key = result.getString(plan.keyColumn(list));
    if (key.empty() || !keys.insert(std::move(key)).second)
        return;
    items.resize(1);
    plan.read(items.at(items.size() - 1), list, result);
}
}

// What reading one result set keeps: the conflicts of every participant of
// a long list of rows, read with one select when the first of them is asked
// for; where each table's columns go; and the keys of the record being read
// from rows, compared as stored.
class TSpaceTable::XMLAdapter::RowsRead : public TDatabase::ResultSet::ReaderData
{
public:

    // Rows from which one select of the whole table costs less than one per
    // participant.
    static const int kRows = 64;

    bool conflictsRead = false;
    TXMLDbEntries::Groups byParticipant;

    FieldPlan space{kTableName};
    FieldPlan originalTime{kOriginalTimes};
    FieldPlan participant{TSpaceParticipantTable::kTableName};
    FieldPlan response{TSpaceResponseTable::kTableName};
    FieldPlan responseTime{kResponseTimes};
    FieldPlan comment{TSpaceCommentsTable::kTableName};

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
    rows.space.read(space, list, result);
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
    readItem(space.originalSpaceTimes, rows.originalTimes, rows.originalTime, list, result);
    const std::string email = result.getString(0);
    if (email.empty())
        return;
    const auto [at, added] = rows.participants.emplace(email, space.participants.size());
    if (added) {
        space.participants.resize(1);
        rows.ofParticipant.emplace_back();
        TSpaceXML::SpaceParticipant& participant = space.participants.at(at->second);
        rows.participant.read(participant, list, result);
        rows.response.read(participant.resp, list, result);
        std::unique_ptr<TXMLDoc> conflictRows;
        // None: the list stays empty.
        participant.conflictTimes.fromXML(conflictsOf(result.getString(1), email, result, conflictRows));
    }
    TSpaceXML::SpaceParticipant& participant = space.participants.at(at->second);
    RowsRead::ParticipantKeys& keys = rows.ofParticipant[at->second];
    readItem(participant.resp.responseTimes, keys.responseTimes, rows.responseTime, list, result);
    readItem(participant.resp.comments, keys.comments, rows.comment, list, result);
}
