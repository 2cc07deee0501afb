/*
 * Joins an account and a profile so that both are read and written as one record, the account's
 * element coming first.
 */
#pragma once
#include "xml/tserialxml.h"
#include "xml/taccountxml.h"
#include "xml/tprofilexml.h"

// "Registration": an account and its profile.
class TRegistrationXML : public TSerialXML::Branch
{
public:
    explicit TRegistrationXML(TSerialXML::Branch* parent = nullptr) : Branch("Registration", parent) {}
    TRegistrationXML(const char*, TSerialXML::Branch* parent) : TRegistrationXML(parent) {}

    TAccountXML account{this};
    TProfileXML profile{this};
};
