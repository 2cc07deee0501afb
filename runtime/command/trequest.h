#pragma once
#include "command/tcommandmsgbase.h"

// A request: "TReq" elements under "TMsg".
class TRequest : public TCommandMsgBase
{
public:
    // One empty "TReq".
    TRequest();
    // One "TReq" with the path, the method and, when given, the body record.
    TRequest(const std::string& url, const std::string& method,
             const TSerialXML::Leaf* body = nullptr);
    // A single-element request made from element n of another message (its
    // attributes and body), then given the path and the method.
    TRequest(const std::string& url, const std::string& method, TCommandMsgBase& message, int n);
};
