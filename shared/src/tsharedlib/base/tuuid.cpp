#include "base/tuuid.h"

#include "base/taprinit.h"

TUuid::TUuid()
{
    TAprInit::ensure();
    apr_uuid_get(&_uuid);
}

std::string TUuid::toString() const
{
    char text[APR_UUID_FORMATTED_LENGTH + 1];
    apr_uuid_format(text, &_uuid);
    return std::string(text, APR_UUID_FORMATTED_LENGTH);
}
