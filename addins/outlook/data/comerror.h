#pragma once
#include "platform/mailtypes.h"

#include <stdexcept>
#include <string>

namespace wexmar {

// A failed call of the mail client raised as an exception, where the caller
// decides what follows.
class ComError : public std::runtime_error
{
public:
    ComError(HResult code, const std::string& what) : std::runtime_error(what), _code(code) {}
    HResult code() const { return _code; }

private:
    HResult _code;
};

}
