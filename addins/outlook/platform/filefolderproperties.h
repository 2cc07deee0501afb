#pragma once
#include "platform/propertyobject.h"

#include <string>

namespace wexmar {

// A stand-in folder's properties: the mailbox file's names of named
// properties. The folder keeps no values of its own.
class FileFolderProperties : public PropertyObject
{
public:
    explicit FileFolderProperties(const std::string& mailbox) : _mailbox(mailbox) {}

    HResult namedTag(const PropertySet& set, uint32_t number, bool create, uint32_t& tag) override;
    HResult namedTag(const PropertySet& set, const std::string& name, bool create, uint32_t& tag) override;
    HResult getProp(uint32_t, PropValue&) override { return NOT_FOUND_RESULT; }
    HResult setProp(const PropValue&) override { return E_FAIL_RESULT; }
    HResult save() override { return E_FAIL_RESULT; }

private:
    const std::string _mailbox;
};

}
