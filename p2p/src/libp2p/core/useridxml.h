#pragma once
#include "core/genericidxml.h"

// A user id field, always tagged "UserId".
class UserIdXML : public GenericIDXML
{
public:
    UserIdXML(const char*, TSerialXML::Branch* parent) : GenericIDXML("UserId", parent) {}
    explicit UserIdXML(const std::string& id) : GenericIDXML("UserId", nullptr) { set(id); }
    using GenericIDXML::operator=;
};
