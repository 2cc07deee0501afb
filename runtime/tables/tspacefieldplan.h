#pragma once
// Where the columns of one table of the spaces' joined rows go in a record of
// that table's type: each column's field, by its place among the record's
// children, and the field's kind. Worked out on the first record read, as the
// list and the records' layout stay the same over a result set; a record of
// another type is worked out afresh.
#include "database/tdatabase.h"
#include "xml/tserialxml_branch.h"

#include <string>
#include <typeinfo>
#include <vector>

class TSpaceFieldPlan
{
public:
    explicit TSpaceFieldPlan(const std::string& tableName) : _tableName(tableName) {}

    // The table's first column: its rows' key.
    int keyColumn(const TDatabase::SelectList& list);
    // Each column into the record's first field of its name, set as reading
    // the element the document route makes of the value sets it (a NULL or
    // empty value is an element without text); columns without a field are
    // left out, as reading a document does.
    void read(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // As read, leaving out the fields whose JSON their column gives alone
    // (see directColumn).
    void readOthers(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result);

    enum class Kind { String, Time, Status, ParticipantType, Response, Other };

    // How a field's JSON comes from the column read sets it from (the last
    // of its columns), NULL read as "": Text, a text field that keeps what
    // it is set to, "name":"<the text, escaped>"; Folded, one that keeps it
    // in one letter case, "name":"<the text folded, escaped>"; Valued, a
    // time or a name of a list of names, whose JSON is that of the field
    // read from the text alone.
    enum class Direct { None, Text, Folded, Valued };
    struct DirectField
    {
        int column = -1;
        Direct how = Direct::None;
        Kind kind = Kind::Other;
        // Of a Folded field: its case (TSingleCaseString's mode).
        int mode = 0;
    };
    // The column of the record's child at that place and how its JSON comes
    // from it; column -1 (how None) for a child read otherwise or not read.
    // After a read of the record.
    DirectField directColumn(size_t child) const;

    // Sets the field of that kind from a column's entry (null for NULL) as
    // read sets it.
    static void readValue(TSerialXML::Leaf& field, Kind kind, const char* entry);
    // Whether a field of that kind read by readValue holds a value with a
    // name (a name not in its list, or none, writes a fallback and logs).
    static bool isNamed(const TSerialXML::Leaf& field, Kind kind);

private:
    struct Field
    {
        int column;
        size_t child;
        Kind kind;
        Direct direct;
        int mode;
    };

    void make(const TSerialXML::Branch& record);
    void read(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
              bool directs);

    std::string _tableName;
    int _position = -1;
    std::vector<std::string> _columns;
    const std::type_info* _type = nullptr;
    size_t _children = 0;
    std::vector<Field> _fields;
};
