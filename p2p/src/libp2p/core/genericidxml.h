#pragma once
#include "base/tmemorycounter.h"
#include "xml/tserialxml.h"

// A record field holding an id text; an absent element leaves it as it was,
// so an id missing from a peer's text stays unknown.
class GenericIDXML : public TSerialXML::String
{
public:
    GenericIDXML(const char* tag, TSerialXML::Branch* parent)
        : String(tag, parent), _counter("GenericIDXML")
    {
    }
    GenericIDXML(const GenericIDXML&) = default;
    GenericIDXML& operator=(const GenericIDXML& other)
    {
        set(other.get());
        return *this;
    }
    using TSerialXML::String::operator=;

    bool IsUnknownId() const { return get().empty(); }

private:
    TMemoryCounter _counter;
};
