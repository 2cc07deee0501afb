#pragma once
#include "log/tassert.h"
#include "xml/tserialxml_leaf.h"

#include <memory>
#include <vector>

namespace TSerialXML {

// A repeated field: owns its items, each built by create() with the item tag
// and no parent. Items of record classes that fix their own tag are written
// under that tag whatever the item tag is.
//
// - XML: <tag> holding each item's element; an empty list gives <tag/>.
// - JSON: "tag":[{item},{item}] ("tag": left out when the tag is empty); each
//   item is an object holding the item's one member; [] when empty.
// - Reading replaces the whole list: every child element becomes an item,
//   whatever its name; text and comments are skipped.
// T needs a constructor (const char* tag, Branch* parent) and a copy
// constructor.
template <class T>
class List : public Leaf
{
public:
    List(const char* tag, const char* itemTag, Branch* parent = nullptr)
        : Leaf(tag, parent), _itemTag(itemTag ? itemTag : "")
    {
    }
    List(const List& other) : Leaf(other), _itemTag(other._itemTag)
    {
        _items.reserve(other._items.size());
        for (const auto& item : other._items)
            _items.push_back(std::make_unique<T>(*item));
    }
    List& operator=(const List& other)
    {
        copyFrom(other);
        return *this;
    }

    void copyFrom(const Leaf& other) override
    {
        auto* list = dynamic_cast<const List*>(&other);
        if (!list || list == this)
            return;
        clear();
        for (const auto& item : list->_items)
            addCopy(*item);
    }

    void toJSON(std::string& out) const override
    {
        if (*name())
            appendJSONName(out, ":[");
        else
            out += '[';
        for (size_t i = 0; i < _items.size(); ++i)
            appendItemJSON(out, *_items[i], i == 0);
        out += ']';
    }

    // One item as the list writes it, for writers that stream a list's
    // items without holding them.
    static void appendItemJSON(std::string& out, const T& item, bool first)
    {
        if (!first)
            out += ',';
        out += '{';
        item.toJSON(out);
        out += '}';
    }

    bool isPresent() const override { return true; }

    xmlNodePtr toXML() const override
    {
        xmlNodePtr element = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>(name()));
        for (const auto& item : _items)
            if (xmlNodePtr node = item->toXML())
                xmlAddChild(element, node);
        return element;
    }

    void fromXML(xmlNodePtr node) override
    {
        clear();
        if (!node)
            return;
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE)
                continue;
            std::unique_ptr<T> item = create();
            item->fromXML(child);
            _items.push_back(std::move(item));
        }
    }

    // A new item with the item tag and no parent. Lists whose items need more
    // constructor arguments (a time format) override this.
    virtual std::unique_ptr<T> create() const { return std::make_unique<T>(_itemTag, nullptr); }

    size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    // index must be below size(); not checked.
    T& at(size_t index) { return *_items[index]; }
    const T& at(size_t index) const { return *_items[index]; }
    const char* itemTag() const { return _itemTag; }

    // Appends a new item that copied item's fields (copyFrom); returns it.
    T& addCopy(const Leaf& item)
    {
        std::unique_ptr<T> copy = create();
        copy->copyFrom(item);
        _items.push_back(std::move(copy));
        return *_items.back();
    }
    // Appends n new items after the existing ones.
    void resize(size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            _items.push_back(create());
    }
    // Destroys the item at pos; the following items move up. pos < size().
    void remove(size_t pos)
    {
        TASSERT_DEFAULT(pos < size());
        _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    void clear() { _items.clear(); }
    // Hands every item over, in order; the list is left empty.
    std::vector<std::unique_ptr<T>> takeAll() { return std::move(_items); }

private:
    const char* _itemTag;
    std::vector<std::unique_ptr<T>> _items;
};

}
