#pragma once
#include "xml/tsinglecasestring.h"

// An e-mail address: every way of storing or comparing it lower-cases it
// (ASCII letters only).
class TLowerCaseEmail : public TSingleCaseString
{
public:
    explicit TLowerCaseEmail(const char* tag, TSerialXML::Branch* parent = nullptr)
        : TSingleCaseString(tag, parent, LOWER)
    {
    }
    TLowerCaseEmail(const TLowerCaseEmail&) = default;
    TLowerCaseEmail& operator=(const TLowerCaseEmail& other)
    {
        set(other.get());
        return *this;
    }
    using TSingleCaseString::operator=;
};
