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
    // attributes and body), then given the path and the method. The body is
    // lent, not copied: while this request lives, element n of the message is
    // empty, and its content (with what was changed in it) goes back when this
    // request ends. The message must outlive this request.
    TRequest(const std::string& url, const std::string& method, TCommandMsgBase& message, int n);
    ~TRequest() override;

private:
    // Element n of the lending message: its content comes back to it. Owned
    // by the message.
    xmlNodePtr _lender = nullptr;
};
