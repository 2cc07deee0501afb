/*
 * Carries a password and an e-mail address as child elements, in that order; storing the address
 * lower-cases its ASCII letters.
 */
#pragma once
#include "xml/tlowercaseemail.h"
#include "xml/tserialxml_branch.h"

// "Login": a sign-in.
class TLoginXML : public TSerialXML::Branch
{
public:
    explicit TLoginXML(TSerialXML::Branch* parent = nullptr) : Branch("Login", parent) {}
    TLoginXML(const char*, TSerialXML::Branch* parent) : TLoginXML(parent) {}

    TSerialXML::String pwd{"Pwd", this};
    TLowerCaseEmail email{"Email", this};
};
