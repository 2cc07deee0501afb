#pragma once
#include <libxml/tree.h>

#include <string>

// Records of typed fields. A record (Branch) declares its fields as ordinary
// members; each field registers itself with its enclosing record when it is
// constructed, so the record knows its fields in declaration order. From that
// alone a record writes itself as XML (libxml2 nodes) and JSON, reads itself
// from XML and copies itself field by field.
//
// Rules every field follows:
// - fields are always elements, never attributes;
// - in JSON every scalar is a string ("3", "True") and every string value is
//   escaped, so text that came from a peer cannot break the pages' JSON;
// - reading never fails on unexpected input: unknown elements are ignored,
//   missing ones leave values unchanged, unparsable values give defaults.
// A record has no lock: one thread uses it at a time.
namespace TSerialXML {

class Branch;

// The base of every field and every record.
class Leaf
{
public:
    // tag: the element name. It is not copied: pass literals or other text
    // that lives as long as the program. parent: the record this field belongs
    // to (null for a standalone field); the field becomes its next child.
    Leaf(const char* tag, Branch* parent);
    // A copy made while its record is copy-constructed registers with the new
    // record; any other copy stands alone.
    Leaf(const Leaf& other);
    // Assignment keeps the tag and the registration; derived fields copy values.
    Leaf& operator=(const Leaf&) { return *this; }
    // Leaves its record's child list.
    virtual ~Leaf();

    // Takes over the value of a field of the same kind (others are ignored).
    virtual void copyFrom(const Leaf& other) = 0;
    // Appends this field's JSON member text ("tag":value).
    virtual void toJSON(std::string& out) const = 0;
    // Whether the field is written at all (false only for an absent Optional).
    virtual bool isPresent() const { return true; }
    // A new, unattached element for this field, or null; the caller owns it.
    virtual xmlNodePtr toXML() const = 0;
    // Reads this field from an element.
    virtual void fromXML(xmlNodePtr node) = 0;

    const char* name() const { return _tag; }
    // Appends "tag" and then tail (what follows the name in JSON: ":" and the
    // value's opening), in one piece.
    template <size_t N>
    void appendJSONName(std::string& out, const char (&tail)[N]) const
    {
        appendJSONName(out, tail, N - 1);
    }
    void appendJSONName(std::string& out, const char* tail, size_t tailSize) const;

private:
    friend class Branch;
    const char* _tag;
    // Kept only so that a copy-constructed record can find its own fields.
    Branch* _parent;
};

// The text of an element: its own content, else the text of its text and
// CDATA children joined (a CDATA value holding "]]>" is written as two
// sections). False when it has neither.
bool nodeText(xmlNodePtr node, std::string& text);

}
