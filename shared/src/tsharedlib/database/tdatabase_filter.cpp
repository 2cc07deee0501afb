// Conditions handed in from outside (the browser pages' change polling) are
// parsed and rebuilt from checked pieces, so no text of theirs reaches SQL
// except as a quoted value or a known column name.
#include "database/tdatabase.h"
#include "database/tdatabase_tableschema.h"

#include <cctype>

namespace {

// The outermost expression runs at depth 0 and each open parenthesis adds one, so 32 nested
// parentheses pass and a 33rd fails. This bounds the recursion, and with it the stack, that a text
// from outside can cause.
const int kMaxDepth = 32;

std::string upper(const std::string& text)
{
    std::string result(text);
    // The cast is needed: toupper is undefined for a negative char, which a byte above 127 can be.
    for (char& c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Recursive descent over one text, a method per level: expression (OR), conjunction (AND), primary
// (parentheses), comparison. They share _pos, the next unread byte, and a failure is put in _error
// before false is passed up. Schema and text are held by reference, so both must outlive the
// parser.
class FilterParser
{
public:
    FilterParser(const TDatabase::TableSchema& schema, const std::string& text)
        : _schema(schema), _text(text)
    {
    }

    // Writes out only once the whole text has been read; on failure out keeps its value and error
    // gets the reason.
    bool parse(std::string& out, std::string& error)
    {
        std::string result;
        if (!expression(result, 0))
            return fail(error);
        // A valid start must not hide what follows it: "a=1 b=2" stops at 4 and is refused, not
        // cut to "a=1".
        skipBlanks();
        if (_pos != _text.size()) {
            _error = "unexpected text at " + std::to_string(_pos);
            return fail(error);
        }
        out = result;
        return true;
    }

private:
    bool fail(std::string& error)
    {
        error = _error;
        return false;
    }

    void skipBlanks()
    {
        while (_pos < _text.size() && std::isspace(static_cast<unsigned char>(_text[_pos])))
            ++_pos;
    }

    // A word of letters, digits, "_" and "."; "" when none starts here.
    std::string peekWord()
    {
        skipBlanks();
        size_t end = _pos;
        while (end < _text.size() &&
               (std::isalnum(static_cast<unsigned char>(_text[end])) || _text[end] == '_' ||
                _text[end] == '.'))
            ++end;
        return _text.substr(_pos, end - _pos);
    }

    // Compares a whole word, so "ORDER" is not taken for OR. The word passed in must be in
    // capitals, as only the text's side is raised. Without a match only blanks are skipped, and
    // the same word can be tried as something else.
    bool keyword(const char* word)
    {
        std::string next = peekWord();
        if (upper(next) != word)
            return false;
        _pos += next.size();
        return true;
    }

    // OR binds loosest: "a=1 OR b=2 AND c=3" gives the conjunctions a=1 and b=2 AND c=3. SQL
    // groups the same way, so the pieces are joined without added parentheses.
    bool expression(std::string& out, int depth)
    {
        if (depth > kMaxDepth) {
            _error = "condition nested too deeply";
            return false;
        }
        if (!conjunction(out, depth))
            return false;
        while (keyword("OR")) {
            std::string right;
            if (!conjunction(right, depth))
                return false;
            out += " OR " + right;
        }
        return true;
    }

    bool conjunction(std::string& out, int depth)
    {
        if (!primary(out, depth))
            return false;
        while (keyword("AND")) {
            std::string right;
            if (!primary(right, depth))
                return false;
            out += " AND " + right;
        }
        return true;
    }

    bool primary(std::string& out, int depth)
    {
        skipBlanks();
        if (_pos < _text.size() && _text[_pos] == '(') {
            ++_pos;
            std::string inner;
            if (!expression(inner, depth + 1))
                return false;
            skipBlanks();
            if (_pos >= _text.size() || _text[_pos] != ')') {
                _error = "missing )";
                return false;
            }
            ++_pos;
            // The pair is written out again, else "(a=1 OR b=2) AND c=3" would regroup as a=1 OR
            // (b=2 AND c=3).
            out = "(" + inner + ")";
            return true;
        }
        return comparison(out);
    }

    // Takes a bare column or one prefixed with the schema's table name in the same letter case,
    // and passes the word on as written, prefix included. _pos moves only past a known column.
    bool column(std::string& out)
    {
        std::string word = peekWord();
        if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) {
            _error = "column expected at " + std::to_string(_pos);
            return false;
        }
        std::string name = word;
        size_t dot = word.find('.');
        if (dot != std::string::npos) {
            if (word.substr(0, dot) != _schema.getName()) {
                _error = "unknown table in " + word;
                return false;
            }
            name = word.substr(dot + 1);
        }
        if (!_schema.hasColumn(name)) {
            _error = "unknown column " + word;
            return false;
        }
        _pos += word.size();
        out = word;
        return true;
    }

    bool comparison(std::string& out)
    {
        std::string name;
        if (!column(name))
            return false;
        // Tried before the comparators because no value follows it.
        if (keyword("ISNULL")) {
            out = name + TDatabase::operatorText(TDatabase::IS_NULL);
            return true;
        }
        int op;
        if (!comparator(op))
            return false;
        std::string value;
        if (!literal(value))
            return false;
        out = name + TDatabase::operatorText(op) + value;
        return true;
    }

    bool comparator(int& op)
    {
        if (keyword("LIKE")) {
            op = TDatabase::LIKE;
            return true;
        }
        skipBlanks();
        static const struct { const char* text; int op; } operators[] = {
            {"<=", TDatabase::LESS_EQUAL}, {">=", TDatabase::GREATER_EQUAL},
            {"!=", TDatabase::NOT_EQUAL},  {"<>", TDatabase::NOT_EQUAL},
            {"=", TDatabase::EQUAL},       {"<", TDatabase::LESS},
            {">", TDatabase::GREATER},
        };
        // Longer operators stand first: with "<" ahead of "<=", "a<=5" would leave "=5" to be read
        // as the value. At the end of the text _pos equals its size, which compare accepts and
        // finds no match.
        for (const auto& candidate : operators) {
            if (_text.compare(_pos, std::string(candidate.text).size(), candidate.text) == 0) {
                _pos += std::string(candidate.text).size();
                op = candidate.op;
                return true;
            }
        }
        _error = "operator expected at " + std::to_string(_pos);
        return false;
    }

    bool literal(std::string& out)
    {
        skipBlanks();
        if (_pos < _text.size() && _text[_pos] == '\'') {
            std::string value;
            for (size_t i = _pos + 1; i < _text.size(); ++i) {
                if (_text[i] != '\'') {
                    value += _text[i];
                    continue;
                }
                // A doubled quote stands for one within the value, a single one ends it: 'it''s'
                // is collected as it's, then quoted anew by quote.
                if (i + 1 < _text.size() && _text[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                _pos = i + 1;
                out = TDatabase::quote(value);
                return true;
            }
            _error = "unterminated text value";
            return false;
        }
        size_t end = _pos;
        if (end < _text.size() && _text[end] == '-')
            ++end;
        while (end < _text.size() && std::isdigit(static_cast<unsigned char>(_text[end])))
            ++end;
        std::string number = _text.substr(_pos, end - _pos);
        // What follows the digits counts too: "12abc" and "1.5" are refused here, not read as 12
        // and 1 with a rest left over.
        if (!TDatabase::isIntegerLiteral(number) ||
            (end < _text.size() &&
             (std::isalpha(static_cast<unsigned char>(_text[end])) || _text[end] == '_' || _text[end] == '.'))) {
            _error = "value expected at " + std::to_string(_pos);
            return false;
        }
        _pos = end;
        out = number;
        return true;
    }

    const TDatabase::TableSchema& _schema;
    const std::string& _text;
    size_t _pos = 0;
    std::string _error;
};

}

bool TDatabase::Condition::fromFilter(const TableSchema& schema, const std::string& text,
                                      Condition& out, std::string& error)
{
    // Blank text is no error: it gives a default Condition, where the parser would report a
    // missing column.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        out = Condition();
        return true;
    }
    std::string rebuilt;
    if (!FilterParser(schema, text).parse(rebuilt, error))
        return false;
    out = Condition(rebuilt);
    return true;
}
