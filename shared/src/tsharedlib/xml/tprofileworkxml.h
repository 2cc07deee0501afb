#pragma once
#include "xml/torgxml.h"
#include "xml/tprofileblockxml.h"

// "WORK": the work block of a profile with title and organisation.
class TProfileWorkXML : public TProfileBlockXML
{
public:
    explicit TProfileWorkXML(TSerialXML::Branch* parent = nullptr) : TProfileBlockXML("WORK", parent) {}
    TProfileWorkXML(const char*, TSerialXML::Branch* parent) : TProfileWorkXML(parent) {}

    TSerialXML::String title{"TITLE", this};
    TOrgXML org{this};
};
