#pragma once
#include "xml/tserialxml_leaf.h"

#include <vector>

namespace TSerialXML {

// The base of every record: a field whose value is its child fields, in
// registration (declaration) order. The fields are members of the derived
// record; the branch only names them.
//
// - XML: an element named by the tag holding each field's element in order.
// - JSON: "tag":{members} with no white space; an empty tag gives {members};
//   absent optionals are left out together with their comma.
// - Reading: each child element goes to the first field of the same name
//   (so for a repeated scalar the last one wins); others are ignored.
// - Copy construction gives a record whose child list names its own fields;
//   assignment copies values field by field; copyFrom copies the fields whose
//   tags the two records share.
class Branch : public Leaf
{
public:
    Branch(const char* tag, Branch* parent);
    Branch(const Branch& other);
    Branch& operator=(const Branch&) { return *this; }
    ~Branch() override;

    void copyFrom(const Leaf& other) override;
    void toJSON(std::string& out) const override;
    xmlNodePtr toXML() const override;
    void fromXML(xmlNodePtr node) override;

    const std::vector<Leaf*>& children() const { return _children; }

private:
    friend class Leaf;
    // The record under copy construction whose next field is copy, copied
    // from source; null when copy is not part of such a copy.
    static Branch* copyTargetFor(const Leaf& source, const Leaf& copy);
    void addChild(Leaf* child);
    void removeChild(Leaf* child);

    std::vector<Leaf*> _children;
};

}
