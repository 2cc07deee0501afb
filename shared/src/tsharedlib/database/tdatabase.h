#pragma once
// The pieces of every SQL statement of the local data store: value quoting,
// lists of names and values, conditions, query tails, select lists, table
// declarations, table access objects and result sets.
//
// Values written into a statement go only through quote() or as decimal text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDatabaseMgr;
class TDatabaseInstance;

class TDatabase
{
public:
    class StringList;
    class Condition;
    class Query;
    class SelectList;
    class TableSchema;
    class Table;
    class ResultSet;
    class Value;
    class ValueList;

    // Operator codes of a condition.
    enum Operator {
        EQUAL = 0,
        LIKE = 1,
        LESS = 2,
        GREATER = 3,
        NOT_EQUAL = 4,
        GREATER_EQUAL = 5,
        LESS_EQUAL = 6,
        IS_NULL = 7
    };

    // Column kinds of a table declaration.
    enum ColumnKind { TEXT = 0, ESCAPED_TEXT = 1, INTEGER = 2 };

    // A standard SQL string literal: enclosed in "'", every "'" doubled, so the
    // text is stored and read back exactly as given.
    static std::string quote(const std::string& text);
    // The value in decimal, unquoted.
    static std::string formatInt(int64_t value);
    // Whether text is an optional "-" followed by one or more decimal digits.
    static bool isIntegerLiteral(const std::string& text);
    // text for a pattern of Condition::like that matches it literally: the
    // escape character, "%" and "_" each preceded by the escape character.
    static std::string escapeLike(const std::string& text, char escape = '\\');
    // The text of an operator code; unknown codes give "=".
    static const char* operatorText(int code);
    // Appends " AND " (when text is not empty), column, "=", value.
    static void appendEquals(std::string& text, const std::string& column, const std::string& value);
    // Appends "," (when text is not empty), column, "=", value, " ".
    static void assignment(std::string& text, const std::string& column, const std::string& value);
};

// An ordered list of column names or value texts.
class TDatabase::StringList
{
public:
    StringList() = default;
    explicit StringList(const std::string& item) { _items.push_back(item); }

    void add(const std::string& text) { _items.push_back(text); }
    void addQuoted(const std::string& text) { _items.push_back(quote(text)); }
    void addInt(int64_t value) { _items.push_back(formatInt(value)); }
    // The items joined by ","; "" for an empty list.
    std::string join() const;

    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    const std::string& operator[](size_t i) const { return _items[i]; }
    std::vector<std::string>& items() { return _items; }
    const std::vector<std::string>& items() const { return _items; }

private:
    std::vector<std::string> _items;
};

// The text of an SQL condition; the empty text means no condition.
//
// The text constructor takes its text unchanged and is for the program's own
// conditions only. A condition that arrives from outside goes through
// fromFilter, which admits only the columns of one table and quoted values.
class TDatabase::Condition
{
public:
    Condition() = default;
    Condition(const std::string& text) : _text(text) {}
    Condition(const char* text) : _text(text ? text : "") {}
    // column, operator text, quoted value (no value for IS_NULL).
    Condition(const std::string& column, int op, const std::string& value);
    Condition(const std::string& column, int op, const char* value)
        : Condition(column, op, std::string(value ? value : ""))
    {
    }
    // column, operator text, decimal value (no value for IS_NULL).
    Condition(const std::string& column, int op, int64_t value);
    Condition(const std::string& column, int op, int value) : Condition(column, op, int64_t(value)) {}

    Condition& operator=(const std::string& text)
    {
        _text = text;
        _bound.reset();
        _singleEquals = false;
        return *this;
    }

    // Own text empty: takes the other's; other empty: unchanged; else
    // "(" own ")" " AND " other.
    Condition& andWith(const Condition& other);
    // Own text empty: takes the other; other empty: unchanged (an OR with
    // nothing would leave the text incomplete); else "(" own ")" " OR " other.
    Condition& orWith(const std::string& other);
    // The same as andWith of each part in turn, built in one pass: a chain of
    // thousands of parts (words of a search) would copy its text each time.
    static Condition allOf(const std::vector<Condition>& parts);
    // The ranges of column that the ascending cuts make, each cut the first
    // value of the next range: one more range than cuts, every value in one.
    template <class V>
    static std::vector<Condition> rangesBetween(const std::string& column, const std::vector<V>& cuts);

    const std::string& text() const { return _text; }
    bool empty() const { return _text.empty(); }

    // A single "column = value" made by the constructors keeps its value
    // apart too, so that a statement can bind it instead of parsing the text
    // each time: "column=?" and the value; false for any other condition.
    bool bindable(std::string& text, Value& value) const;
    // The condition with "?" for each value and the values in order, for a
    // condition built only from the column constructors and andWith; false
    // for any other.
    bool bound(std::string& text, std::vector<Value>& values) const;

    // column LIKE '<pattern>' ESCAPE '<escape>': "%" and "_" of the pattern
    // are wildcards unless escaped; literal text goes in through escapeLike
    // with the same escape character.
    static Condition like(const std::string& column, const std::string& pattern, char escape = '\\');

    // Parses a condition handed in from outside and rebuilds it from checked
    // pieces. Accepted: comparisons "column op value" with the operators
    // = != <> < > <= >= LIKE, "column ISNULL", AND, OR and parentheses; a
    // column is a column of schema, optionally written "<table>.<column>"
    // with the schema's table; a value is an SQL string literal or an integer
    // literal. Anything else answers false with a reason in error and leaves
    // out unchanged. The empty text gives the empty condition.
    static bool fromFilter(const TableSchema& schema, const std::string& text, Condition& out,
                           std::string& error);

private:
    struct Bound;
    Condition(const std::string& column, int op, const std::string& literal, const Value& value);

    std::string _text;
    // Shared by copies; never changed once made.
    std::shared_ptr<const Bound> _bound;
    bool _singleEquals = false;
};

template <class V>
std::vector<TDatabase::Condition> TDatabase::Condition::rangesBetween(const std::string& column,
                                                                     const std::vector<V>& cuts)
{
    std::vector<Condition> ranges;
    for (size_t at = 0; at <= cuts.size(); ++at) {
        Condition range;
        if (at > 0)
            range.andWith(Condition(column, GREATER_EQUAL, cuts[at - 1]));
        if (at < cuts.size())
            range.andWith(Condition(column, LESS, cuts[at]));
        ranges.push_back(std::move(range));
    }
    return ranges;
}

// The part of a select after its FROM clause: condition, order and row range.
class TDatabase::Query
{
public:
    Query() = default;
    Query(const Condition& condition, const std::string& orderBy = std::string())
        : _condition(condition), _orderBy(orderBy)
    {
    }

    void setOrderBy(const std::string& orderBy) { _orderBy = orderBy; }
    const std::string& getOrderBy() const { return _orderBy; }
    // Rows first to last (0-based, inclusive); (0, -1) means all rows.
    void setRange(int32_t first, int32_t last)
    {
        _first = first;
        _last = last;
    }
    void getRange(int32_t& first, int32_t& last) const
    {
        first = _first;
        last = _last;
    }
    Condition& condition() { return _condition; }
    const Condition& condition() const { return _condition; }

    // [" WHERE " condition][" ORDER BY " order][" LIMIT " n " OFFSET " first]
    std::string text() const;
    // The same with the condition's bound form (see Condition::bound).
    bool bound(std::string& text, std::vector<Value>& values) const;

private:
    std::string tail(const std::string& condition) const;

    Condition _condition;
    std::string _orderBy;
    int32_t _first = 0;
    int32_t _last = -1;
};
