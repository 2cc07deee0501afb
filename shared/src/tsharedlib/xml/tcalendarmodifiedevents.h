#pragma once
#include "xml/tcalendarevent.h"

// "ModifiedEvents": the events of one changed mail-client item.
class TCalendarModifiedEvents : public TSerialXML::Branch
{
public:
    explicit TCalendarModifiedEvents(TSerialXML::Branch* parent = nullptr) : Branch("ModifiedEvents", parent) {}
    TCalendarModifiedEvents(const char*, TSerialXML::Branch* parent) : TCalendarModifiedEvents(parent) {}

    TCalendarEventList events{this};
    TSerialXML::String uid{"UID", this};
};

// "ModifiedEventsList" of "ModifiedEvents" records.
class TModifiedEventsList : public TSerialXML::List<TCalendarModifiedEvents>
{
public:
    explicit TModifiedEventsList(TSerialXML::Branch* parent = nullptr)
        : List("ModifiedEventsList", "ModifiedEvents", parent)
    {
    }
};

// "UIDs" of "UID" texts: mail-client items.
class TItemUIDList : public TSerialXML::List<TSerialXML::String>
{
public:
    explicit TItemUIDList(TSerialXML::Branch* parent = nullptr) : List("UIDs", "UID", parent) {}
};
