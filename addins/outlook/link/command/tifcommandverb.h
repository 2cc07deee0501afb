#pragma once
#include "link/command/trequest.h"
#include "link/command/tresponse.h"

#include <cstdint>
#include <string>

namespace wexmar {

// A handler of one method word at one node of the command tree; answers at
// once with an internal status.
class TIfCommandVerb
{
public:
    explicit TIfCommandVerb(const std::string& method) : _method(method) {}
    virtual ~TIfCommandVerb() = default;
    const std::string& method() const { return _method; }
    virtual int32_t execute(TXMLDoc& request, TResponse& response) = 0;

private:
    const std::string _method;
};

}
