#pragma once
#include "transport/p2phttpsendfunction.h"

class TCliZorbelServer;

// The host HTTP function the binding registers with the peer library: each
// request goes to the web-service client (its requestForPeerLibrary, as the
// default local account) as a generic transaction; the reply comes back
// through reply on the client's thread. A request without a callback (the
// shutdown notice) goes as the client's notice. The method is not used: every
// request is posted. Answers 0 when the client took the request, 1 when
// there is no client or the request is incomplete.
int p2pHttpHandler(const std::string& command, const std::string& method, const TSerialXML::Leaf* body,
                   P2PHttpReplyFunction reply, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                   std::shared_ptr<TSerialXML::Leaf>* replyRecord);

// The same through the given client.
int p2pHttpHandlerVia(TCliZorbelServer* client, const std::string& command, const TSerialXML::Leaf* body,
                      P2PHttpReplyFunction reply, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                      std::shared_ptr<TSerialXML::Leaf>* replyRecord);
