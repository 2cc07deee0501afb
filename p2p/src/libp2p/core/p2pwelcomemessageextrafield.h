/*
 * Defines the key and value pair that a welcome message repeats in its list of extra fields.
 */
#pragma once
#include "base/tmemorycounter.h"
#include "xml/tserialxml.h"

// An extra key and value of a welcome message, "FD".
class P2PWelcomeMessageExtraField : public TSerialXML::Branch
{
public:
    explicit P2PWelcomeMessageExtraField(TSerialXML::Branch* parent = nullptr)
        : Branch("FD", parent), _counter("P2PWelcomeMessageExtraField")
    {
    }
    // The tag passed in is ignored; the element is named "FD" in any case.
    P2PWelcomeMessageExtraField(const char*, TSerialXML::Branch* parent)
        : P2PWelcomeMessageExtraField(parent)
    {
    }
    P2PWelcomeMessageExtraField(const P2PWelcomeMessageExtraField&) = default;

    TSerialXML::String _key{"Key", this};
    TSerialXML::String _value{"Value", this};

private:
    TMemoryCounter _counter;
};
