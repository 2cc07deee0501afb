#pragma once
// One value bound to a "?" of a statement: NULL, an integer, a text or a
// blob. Bound values never become part of the statement's text, so the text
// stays the same from row to row and its prepared form is reused.
#include "database/tdatabase.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TDatabase::Value
{
public:
    enum Kind { NUL = 0, INTEGER = 1, TEXT = 2, BLOB = 3 };

    Value() = default;
    static Value null() { return Value(); }
    static Value integer(int64_t value);
    static Value text(const std::string& value);
    static Value text(std::string&& value);
    static Value blob(const std::string& bytes);
    // An integer literal (see isIntegerLiteral) that fits 64 bits becomes an
    // integer; a longer one stays text, which an INTEGER column converts the
    // way it would convert the literal.
    static Value fromIntegerLiteral(const std::string& literal);

    Kind kind() const { return _kind; }
    int64_t integerValue() const { return _integer; }
    // The value as an SQL literal: NULL, decimal, quote()d text, X'..' blob.
    std::string literal() const;
    // The text or the blob's bytes.
    const std::string& bytes() const { return _bytes; }

    bool operator==(const Value& other) const
    {
        return _kind == other._kind && _integer == other._integer && _bytes == other._bytes;
    }

private:
    Kind _kind = NUL;
    int64_t _integer = 0;
    std::string _bytes;
};

// The values of one row, in the order of its columns.
class TDatabase::ValueList
{
public:
    void add(const Value& value) { _items.push_back(value); }
    void add(Value&& value) { _items.push_back(std::move(value)); }
    void addText(const std::string& text) { _items.push_back(Value::text(text)); }
    void addText(std::string&& text) { _items.push_back(Value::text(std::move(text))); }
    // Room for count values in all, so that adding them moves none.
    void reserve(size_t count) { _items.reserve(count); }
    void addInt(int64_t value) { _items.push_back(Value::integer(value)); }
    void addNull() { _items.push_back(Value::null()); }

    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    Value& operator[](size_t i) { return _items[i]; }
    const Value& operator[](size_t i) const { return _items[i]; }
    std::vector<Value>& items() { return _items; }
    const std::vector<Value>& items() const { return _items; }

    // "?" once per value, joined by ",".
    std::string placeholders() const;

private:
    std::vector<Value> _items;
};
