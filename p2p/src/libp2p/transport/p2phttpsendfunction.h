#pragma once
#include "transport/p2phttptransportbridgecallbackinterface.h"

#include <functional>
#include <memory>
#include <string>

// The bridge's side of a reply: the host calls it on a thread of its own with
// the reply's status, the reply record and the callback it copied.
using P2PHttpReplyFunction = void (*)(long status, std::shared_ptr<TSerialXML::Leaf>* reply,
                                      std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback);

// The runtime's side: takes a request over during the call (it copies the
// callback and the reply record and serialises the body, all of which may go
// when it returns) and sends it to the central service. Answers 0 when it took
// the request, anything else when it could not.
using P2PHttpSendFunction =
    std::function<int(const std::string& command, const std::string& method, const TSerialXML::Leaf* body,
                      P2PHttpReplyFunction reply,
                      std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                      std::shared_ptr<TSerialXML::Leaf>* replyRecord)>;
