#pragma once
#include "xml/tserialxml.h"

// A key and its value; its tag is given ("Pair" when built from the texts).
class TKeyValuePair : public TSerialXML::Branch
{
public:
    TKeyValuePair(const char* tag, TSerialXML::Branch* parent = nullptr) : Branch(tag, parent) {}
    TKeyValuePair(const std::string& key, const std::string& value) : Branch("Pair", nullptr)
    {
        this->key = key;
        this->value = value;
    }

    TSerialXML::String key{"Key", this};
    TSerialXML::CDATAString value{"Value", this};
};

// "Pairs" of "Pair" records.
class TKeyValuePairList : public TSerialXML::List<TKeyValuePair>
{
public:
    explicit TKeyValuePairList(TSerialXML::Branch* parent = nullptr) : List("Pairs", "Pair", parent) {}
};

// "Keys" of "Key" texts.
class TKeyList : public TSerialXML::List<TSerialXML::String>
{
public:
    explicit TKeyList(TSerialXML::Branch* parent = nullptr) : List("Keys", "Key", parent) {}
};
