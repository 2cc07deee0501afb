/*
 * Builds SQL text from small pieces. A condition carries its literal text and, where it can, a
 * shared second form with "?" and the values in order; combining conditions keeps the two in step
 * or drops the second. A query then puts the same tail around whichever form the caller asks for.
 */
#include "database/tdatabase.h"

#include "database/tdatabase_value.h"

#include <charconv>

std::string TDatabase::quote(const std::string& text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        // O'Brien becomes 'O''Brien'.
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string TDatabase::formatInt(int64_t value)
{
    // The longest int64_t takes 20 characters with its sign; to_chars adds no terminator, so the
    // returned end pointer sets the length.
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

bool TDatabase::isIntegerLiteral(const std::string& text)
{
    size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Refuses both the empty text and a lone "-".
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

std::string TDatabase::escapeLike(const std::string& text, char escape)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // The escape character is escaped too, or one already in the text would change the meaning
        // of what follows: with a backslash, 50%_a becomes 50\%\_a.
        if (c == escape || c == '%' || c == '_')
            escaped += escape;
        escaped += c;
    }
    return escaped;
}

const char* TDatabase::operatorText(int code)
{
    switch (code) {
    case LIKE: return " LIKE ";
    case LESS: return "<";
    case GREATER: return ">";
    case NOT_EQUAL: return "!=";
    case GREATER_EQUAL: return ">=";
    case LESS_EQUAL: return "<=";
    case IS_NULL: return " ISNULL ";
    default: return "=";
    }
}

void TDatabase::appendEquals(std::string& text, const std::string& column, const std::string& value)
{
    if (!text.empty())
        text += " AND ";
    text += column + "=" + value;
}

void TDatabase::assignment(std::string& text, const std::string& column, const std::string& value)
{
    if (!text.empty())
        text += ",";
    text += column + "=" + value + " ";
}

std::string TDatabase::StringList::join() const
{
    std::string text;
    for (size_t i = 0; i < _items.size(); ++i) {
        if (i)
            text += ",";
        text += _items[i];
    }
    return text;
}

struct TDatabase::Condition::Bound
{
    std::string text;
    std::vector<Value> values;
};

// Builds both forms side by side: column a, LESS and 5 give "a<5" and "a<?" with the value 5.
// IS_NULL ignores the value, so its two texts are equal and nothing is bound.
TDatabase::Condition::Condition(const std::string& column, int op, const std::string& literal, const Value& value)
    : _text(column + operatorText(op))
{
    auto bound = std::make_shared<Bound>();
    bound->text = _text;
    if (op != IS_NULL) {
        _text += literal;
        bound->text += "?";
        bound->values.push_back(value);
    }
    _bound = std::move(bound);
    _singleEquals = op == EQUAL;
}

TDatabase::Condition::Condition(const std::string& column, int op, const std::string& value)
    : Condition(column, op, quote(value), Value::text(value))
{
}

TDatabase::Condition TDatabase::Condition::like(const std::string& column, const std::string& pattern, char escape)
{
    // Goes through the text constructor, so the result has no bound form.
    return Condition(column + operatorText(LIKE) + quote(pattern) + " ESCAPE " + quote(std::string(1, escape)));
}

TDatabase::Condition::Condition(const std::string& column, int op, int64_t value)
    : Condition(column, op, formatInt(value), Value::integer(value))
{
}

bool TDatabase::Condition::bindable(std::string& text, Value& value) const
{
    // A single equality holds exactly one value, which makes front() below valid.
    if (!_singleEquals || !_bound)
        return false;
    text = _bound->text;
    value = _bound->values.front();
    return true;
}

bool TDatabase::Condition::bound(std::string& text, std::vector<Value>& values) const
{
    if (!_bound)
        return false;
    text = _bound->text;
    values = _bound->values;
    return true;
}

TDatabase::Condition& TDatabase::Condition::andWith(const Condition& other)
{
    if (other._text.empty())
        return *this;
    if (_text.empty()) {
        *this = other;
        return *this;
    }
    // The brackets keep an OR in the own text together; other is appended without brackets.
    _text = "(" + _text + ")" + " AND " + other._text;
    if (_bound && other._bound) {
        // Works on a copy, because other conditions may share the old bound form. The values are
        // appended in the order of their "?" marks.
        auto both = std::make_shared<Bound>(*_bound);
        both->text = "(" + both->text + ")" + " AND " + other._bound->text;
        both->values.insert(both->values.end(), other._bound->values.begin(), other._bound->values.end());
        _bound = std::move(both);
    } else {
        // With one side lacking a bound form, the values could no longer match the whole text.
        _bound.reset();
    }
    _singleEquals = false;
    return *this;
}

TDatabase::Condition TDatabase::Condition::allOf(const std::vector<Condition>& parts)
{
    std::vector<const Condition*> given;
    size_t length = 0;
    for (const Condition& part : parts)
        if (!part.empty()) {
            given.push_back(&part);
            // Seven more characters for each part: one "(" in front and ") AND " between.
            length += part._text.size() + 7;
        }
    if (given.size() <= 1)
        return given.empty() ? Condition() : *given.front();
    std::string text;
    text.reserve(length);
    // All opening brackets come first, since each later part closes one: a, b and c give "((a) AND
    // b) AND c", as chained andWith calls would.
    text.append(given.size() - 1, '(');
    text += given.front()->_text;
    for (size_t i = 1; i < given.size(); ++i)
        text.append(") AND ").append(given[i]->_text);
    // Two or more parts give text only, without a bound form; a single part is returned above as a
    // copy that keeps its own.
    return Condition(text);
}

TDatabase::Condition& TDatabase::Condition::orWith(const std::string& other)
{
    if (other.empty())
        return *this;
    if (_text.empty())
        _text = other;
    else
        _text = "(" + _text + ")" + " OR " + other;
    // The other side comes as plain text with no separate values, so the bound form is given up
    // even when the own text was empty.
    _bound.reset();
    _singleEquals = false;
    return *this;
}

std::string TDatabase::Query::text() const
{
    return tail(_condition.text());
}

bool TDatabase::Query::bound(std::string& text, std::vector<Value>& values) const
{
    std::string condition;
    // On false, text is left as it was.
    if (!_condition.bound(condition, values))
        return false;
    text = tail(condition);
    return true;
}

std::string TDatabase::Query::tail(const std::string& condition) const
{
    std::string tail;
    if (!condition.empty())
        tail += " WHERE " + condition;
    if (!_orderBy.empty())
        tail += " ORDER BY " + _orderBy;
    // Rows 10 to 19 give LIMIT 10 OFFSET 10. The default range (0, -1) fails the test and adds no
    // limit. The subtraction is done in 64 bits so that the full int32_t range cannot overflow.
    if (_last >= _first && _first >= 0)
        tail += " LIMIT " + formatInt(int64_t(_last) - _first + 1) + " OFFSET " + formatInt(_first);
    return tail;
}
