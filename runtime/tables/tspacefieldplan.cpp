/*
 * Maps the columns of one table in a joined row to the fields of a record and sets those fields
 * from the row's entries. The first read finds where the table's columns start and then matches
 * column names to child names; later reads only walk the resulting list. Each match also notes
 * whether the field's JSON can be had from the column alone, which readOthers uses to skip such
 * fields and directColumn reports to the JSON writer. The column position is kept for the plan's
 * lifetime, so one plan serves one select list layout.
 */
#include "tables/tspacefieldplan.h"

#include "database/tdatabase_resultset.h"
#include "database/tdatabase_selectlist.h"
#include "xml/tserialxml_cdatastring.h"
#include "xml/tserialxml_dateandtime.h"
#include "xml/tserialxml_enum.h"
#include "xml/tserialxml_string.h"
#include "xml/tspaceresponsexml.h"
#include "xml/tsinglecasestring.h"
#include "xml/tspacexml.h"
#include "xml/ttimestring.h"

#include <cstring>

namespace {
using Kind = TSpaceFieldPlan::Kind;

// The casts accept derived types too, so any field derived from String is of kind String, whatever
// it does with its text.
Kind kindOf(TSerialXML::Leaf& field)
{
    if (dynamic_cast<TSerialXML::String*>(&field))
        return Kind::String;
    if (dynamic_cast<TSerialXML::DateAndTime*>(&field))
        return Kind::Time;
    if (dynamic_cast<TSerialXML::Enum<TSpaceStatus>*>(&field))
        return Kind::Status;
    if (dynamic_cast<TSerialXML::Enum<TSpaceParticipantType>*>(&field))
        return Kind::ParticipantType;
    if (dynamic_cast<TSerialXML::Enum<TSpaceResponse>*>(&field))
        return Kind::Response;
    return Kind::Other;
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

template <class E>
bool isNamedEnum(const TSerialXML::Leaf& field)
{
    const auto& named = static_cast<const TSerialXML::Enum<E>&>(field);
    return named.get() >= 0 && named.get() < named.count();
}

using Direct = TSpaceFieldPlan::Direct;

// Compares exact types for Text, because a type derived from String may change what it is given. A
// field that folds its text is direct only in the two modes the writer can repeat. The mode is
// written only for such a field.
Direct directOf(TSerialXML::Leaf& field, Kind kind, int& mode)
{
    const std::type_info& type = typeid(field);
    if (type == typeid(TSerialXML::String) || type == typeid(TSerialXML::CDATAString) || type == typeid(TTimeString))
        return Direct::Text;
    if (const auto* folded = dynamic_cast<const TSingleCaseString*>(&field)) {
        mode = folded->mode();
        return mode == TSingleCaseString::LOWER || mode == TSingleCaseString::UPPER ? Direct::Folded : Direct::None;
    }
    return kind == Kind::String || kind == Kind::Other ? Direct::None : Direct::Valued;
}
}

void TSpaceFieldPlan::readValue(TSerialXML::Leaf& field, Kind kind, const char* entry)
{
    const char* text = entry ? entry : "";
    switch (kind) {
    case Kind::String: static_cast<TSerialXML::String&>(field).set(text); return;
    case Kind::Time: {
        auto& time = static_cast<TSerialXML::DateAndTime&>(field);
        // Empty text is not parsed as a time: the stored number is set to 0 through the base
        // element.
        if (*text)
            time.set(TTimestamp(text, time.format()));
        else
            time.Element<int32_t>::set(0);
        return;
    }
    case Kind::Status: readEnum<TSpaceStatus>(field, text); return;
    case Kind::ParticipantType: readEnum<TSpaceParticipantType>(field, text); return;
    case Kind::Response: readEnum<TSpaceResponse>(field, text); return;
    case Kind::Other: break;
    }
    // Any other kind of field reads such an element.
    xmlNodePtr element = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(field.name()));
    // The text node is added only for a non-empty value, so NULL and "" both give an element
    // without children. The element owns the node, and freeing the element below frees both.
    if (*text)
        xmlAddChild(element, xmlNewText(reinterpret_cast<const xmlChar*>(text)));
    field.fromXML(element);
    xmlFreeNode(element);
}

bool TSpaceFieldPlan::isNamed(const TSerialXML::Leaf& field, Kind kind)
{
    switch (kind) {
    case Kind::Status: return isNamedEnum<TSpaceStatus>(field);
    case Kind::ParticipantType: return isNamedEnum<TSpaceParticipantType>(field);
    case Kind::Response: return isNamedEnum<TSpaceResponse>(field);
    default: return true;
    }
}

int TSpaceFieldPlan::keyColumn(const TDatabase::SelectList& list)
{
    // Looked up once, with -1 meaning not yet done; a list passed later is not examined.
    if (_position < 0) {
        const size_t table = list.findTable(_tableName);
        _position = list.columnOffset(table);
        _columns = list.columnsOf(table).items();
    }
    return _position;
}

void TSpaceFieldPlan::read(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                           TDatabase::ResultSet& result)
{
    read(record, list, result, true);
}

void TSpaceFieldPlan::readOthers(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                                 TDatabase::ResultSet& result)
{
    read(record, list, result, false);
}

void TSpaceFieldPlan::read(TSerialXML::Branch& record, const TDatabase::SelectList& list,
                           TDatabase::ResultSet& result, bool directs)
{
    // Comes first because make needs the column names and the loop needs the position.
    keyColumn(list);
    // Field places are indexes into the children, so a record of another type or child count needs
    // a new plan before they are used.
    if (!_type || typeid(record) != *_type || record.children().size() != _children)
        make(record);
    const std::vector<TSerialXML::Leaf*>& fields = record.children();
    for (const Field& field : _fields) {
        if (directs || field.direct == Direct::None)
            readValue(*fields[field.child], field.kind, result.getEntry(_position + field.column));
    }
}

TSpaceFieldPlan::DirectField TSpaceFieldPlan::directColumn(size_t child) const
{
    // Read sets a child from each of its columns in turn: the last one stays.
    DirectField direct;
    for (const Field& field : _fields) {
        if (field.child != child)
            continue;
        direct = DirectField();
        // Turns the table's column into the joined row's: with the table starting at 5, its column
        // 2 is entry 7.
        if (field.direct != Direct::None)
            direct = {_position + field.column, field.direct, field.kind, field.mode};
    }
    return direct;
}

void TSpaceFieldPlan::make(const TSerialXML::Branch& record)
{
    const std::vector<TSerialXML::Leaf*>& fields = record.children();
    _fields.clear();
    _type = &typeid(record);
    _children = fields.size();
    // For each column the first child of that name wins. Columns named A, B, C against children C,
    // A give two fields: column 0 to child 1 and column 2 to child 0; B gets none.
    for (size_t k = 0; k < _columns.size(); ++k) {
        for (size_t child = 0; child < fields.size(); ++child) {
            if (std::strcmp(fields[child]->name(), _columns[k].c_str()) == 0) {
                const Kind kind = kindOf(*fields[child]);
                int mode = 0;
                const Direct direct = directOf(*fields[child], kind, mode);
                _fields.push_back({int(k), child, kind, direct, mode});
                break;
            }
        }
    }
}
