#pragma once
#include "log/tloggerptr.h"
#include "xml/tserialxml_branch.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace TSerialXML {

namespace detail {
template <class E, class = void>
struct ValueOf
{
    using type = E;  // records: the value is the record itself
};
template <class E>
struct ValueOf<E, std::void_t<typename E::value_type>>
{
    using type = typename E::value_type;
};
const TLoggerPtr& serLogger();
}

// A field that may be absent. Absent at first; present once value(), set(),
// a read of an element of its own name, or a copy from a present optional has
// made its element. Absent: no XML element and no JSON member (not even the
// comma). Present but empty: <tag/> and "tag":"".
// The element is built with the optional's tag and no parent; a record class
// that fixes its own tag is written under that tag.
template <class E, class V = typename detail::ValueOf<E>::type>
class Optional : public Leaf
{
public:
    explicit Optional(const char* tag, Branch* parent = nullptr) : Leaf(tag, parent) {}
    Optional(const Optional& other) : Leaf(other)
    {
        if (other._held)
            _held = std::make_unique<E>(*other._held);
    }
    Optional& operator=(const Optional& other)
    {
        copyFrom(other);
        return *this;
    }

    // A present source is copied in; an absent one changes nothing.
    void copyFrom(const Leaf& other) override
    {
        auto* optional = dynamic_cast<const Optional*>(&other);
        if (!optional || optional == this || !optional->_held)
            return;
        value().copyFrom(*optional->_held);
    }
    void toJSON(std::string& out) const override
    {
        if (_held)
            _held->toJSON(out);
    }
    bool isPresent() const override { return _held != nullptr; }
    xmlNodePtr toXML() const override { return _held ? _held->toXML() : nullptr; }
    // An element of the optional's own name makes it present (also when
    // empty); an element of another name makes it absent.
    void fromXML(xmlNodePtr node) override
    {
        if (node && std::strcmp(reinterpret_cast<const char*>(node->name), name()) == 0)
            value().fromXML(node);
        else
            _held.reset();
    }

    // The element, created first when absent.
    E& value()
    {
        if (!_held)
            _held = create();
        return *_held;
    }
    // Makes the element present and sets it (a record is copied in).
    void set(const V& v)
    {
        if constexpr (std::is_base_of_v<Leaf, V>)
            value().copyFrom(v);
        else
            value().set(v);
    }
    // The value of a text or boolean optional; when absent, logs at FATAL and
    // answers the empty value (the optional stays absent).
    V get() const
    {
        if (_held)
            return _held->get();
        LOG4CXX_FATAL(detail::serLogger(), "TSerialXML::Optional error accessing field "
                      << name() << " returning empty value");
        return V();
    }

protected:
    virtual std::unique_ptr<E> create() const { return std::make_unique<E>(name(), nullptr); }

private:
    std::unique_ptr<E> _held;
};

}
