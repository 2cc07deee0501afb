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
    // As read, leaving out the fields whose JSON is their column's text as
    // it is (see textColumn).
    void readOthers(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result);
    // The column of the record's child at that place when the child is a
    // text field that keeps what it is set to, as read sets it (its JSON is
    // "name":"<the column's text, escaped>"); -1 otherwise. After a read of
    // the record.
    int textColumn(size_t child) const;

    enum class Kind { String, Time, Status, ParticipantType, Response, Other };

private:
    struct Field
    {
        int column;
        size_t child;
        Kind kind;
        // A String or CDATAString: it stores the text it is set to.
        bool plainText;
    };

    void make(const TSerialXML::Branch& record);
    void read(TSerialXML::Branch& record, const TDatabase::SelectList& list, TDatabase::ResultSet& result,
              bool plainTexts);

    std::string _tableName;
    int _position = -1;
    std::vector<std::string> _columns;
    const std::type_info* _type = nullptr;
    size_t _children = 0;
    std::vector<Field> _fields;
};
