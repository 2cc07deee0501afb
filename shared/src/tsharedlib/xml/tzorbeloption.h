/*
 * Lays out the option tree Options/General/RunAtStartup as nested branches ending in one Bool,
 * each member receiving its owner as parent through its initializer.
 */
#pragma once
#include "xml/tserialxml.h"

// "Options": the user's options.
class TZorbelOption : public TSerialXML::Branch
{
public:
    // "General": whether the program runs at start-up.
    class TGeneralOption : public TSerialXML::Branch
    {
    public:
        explicit TGeneralOption(TSerialXML::Branch* parent = nullptr) : Branch("General", parent) {}
        // The name passed in is ignored; the element stays "General".
        TGeneralOption(const char*, TSerialXML::Branch* parent) : TGeneralOption(parent) {}

        TSerialXML::Bool runAtStartup{"RunAtStartup", this};
    };

    explicit TZorbelOption(TSerialXML::Branch* parent = nullptr) : Branch("Options", parent) {}
    TZorbelOption(const char*, TSerialXML::Branch* parent) : TZorbelOption(parent) {}

    TGeneralOption general{this};
};
