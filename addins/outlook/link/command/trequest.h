#pragma once
#include "link/command/tcommandmsgbase.h"

namespace wexmar {

// A request: "TMsg" holding one "TReq" with "Type", "Method" and the body.
class TRequest : public TCommandMsgBase
{
public:
    TRequest(const std::string& url, const std::string& method, const TSerialXML::Leaf* body = nullptr);
};

}
