#pragma once
#include "database/txmldbadapter.h"

#include <memory>
#include <string>

class TXMLDbEntries;

// One repeated part of a record, kept in rows of a child table.
class TXMLDbAdapter::FieldAdapter
{
public:
    explicit FieldAdapter(const std::string& name) : _name(name) {}
    virtual ~FieldAdapter() = default;

    virtual void read(TXMLDoc& doc, const std::string& recordPath) = 0;
    // False when the child rows could not be written.
    virtual bool write(TXMLDoc& doc, const std::string& recordPath) = 0;
    // write() of a record element that stays in its list document. Here a
    // copy of the record, in a document of its own, is written.
    virtual bool writeRecord(xmlNodePtr record);
    virtual void remove(const std::string& masterKey) = 0;

    const std::string& getName() const { return _name; }

protected:
    std::string _name;
};

// A list element of the record whose items are the rows of a child table
// that refer to the record by a master key column.
class TXMLDbAdapter::SubrecordField : public TXMLDbAdapter::FieldAdapter
{
public:
    SubrecordField(const std::string& name, const std::string& masterKeyName, const std::string& itemTag);

    void read(TXMLDoc& doc, const std::string& recordPath) override;
    // A record without the list element leaves its child rows alone; an
    // empty list element deletes them all. Both forms read the record where
    // it stands; the record form is the one to refine.
    bool write(TXMLDoc& doc, const std::string& recordPath) final;
    bool writeRecord(xmlNodePtr record) override;
    void remove(const std::string& masterKey) override;

    // The child rows of the master key: list tag = name, record tag = item
    // tag, rows whose master key column equals the value, replace mode.
    virtual std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& masterKey) = 0;

protected:
    std::string masterKeyOf(TXMLDoc& doc, const std::string& recordPath) const;

    std::string _masterKeyName;
    std::string _itemTag;
};

// A part that belongs to each item of an inner list of the record (per
// participant, say), kept in one child table whose rows carry the master key
// and a sub key naming the inner item.
class TXMLDbAdapter::NestedSubrecordField : public TXMLDbAdapter::FieldAdapter
{
public:
    struct InnerPath
    {
        std::string base;       // the inner list, relative to the record
        std::string innerItem;  // the tag of one inner item
        std::string subKeyName; // the inner item's identifying element and column
        std::string trailer;    // where the part lives below the inner item
    };

    // A list part: items are appended under the part's element.
    NestedSubrecordField(const std::string& name, const std::string& itemTag,
                         const std::string& masterKeyName, const InnerPath& inner);
    // A single part: one element per inner item, replaced.
    NestedSubrecordField(const std::string& name, const std::string& masterKeyName, const InnerPath& inner);

    void read(TXMLDoc& doc, const std::string& recordPath) override;
    bool write(TXMLDoc& doc, const std::string& recordPath) override;
    void remove(const std::string& masterKey) override;

    // All child rows of the master key, whatever their sub key.
    virtual std::shared_ptr<TXMLDbEntries> makeEntries(const std::string& masterKey) = 0;

    bool isSingle() const { return _single; }

protected:
    std::string masterKeyOf(TXMLDoc& doc, const std::string& recordPath) const;
    std::string innerAll(bool withTrailer = true) const;
    std::string innerAt(int i, bool withTrailer = true) const;
    std::string innerWithKey(const std::string& value) const;

    std::string _masterKeyName;
    std::string _itemTag;
    InnerPath _inner;
    bool _single;
};
