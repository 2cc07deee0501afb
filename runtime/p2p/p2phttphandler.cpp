#include "p2p/p2phttphandler.h"

#include "webservice/tclizorbelserver.h"

int p2pHttpHandler(const std::string& command, const std::string&, const TSerialXML::Leaf* body,
                   P2PHttpReplyFunction reply, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                   std::shared_ptr<TSerialXML::Leaf>* replyRecord)
{
    return p2pHttpHandlerVia(TCliZorbelServer::instance(), command, body, reply, callback, replyRecord);
}

int p2pHttpHandlerVia(TCliZorbelServer* client, const std::string& command, const TSerialXML::Leaf* body,
                      P2PHttpReplyFunction reply, std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
                      std::shared_ptr<TSerialXML::Leaf>* replyRecord)
{
    if (!client || !body || !reply || !callback || !replyRecord)
        return 1;
    // Copies: the library's own go when this returns, the transaction keeps these.
    std::weak_ptr<P2PHttpTransportBridgeCallbackInterface> callbackCopy = *callback;
    std::shared_ptr<TSerialXML::Leaf> replyCopy = *replyRecord;
    auto answer = [reply, callbackCopy, replyCopy](int status, TSerialXML::Leaf&, int64_t*) mutable {
        reply(status, &replyCopy, &callbackCopy);
    };
    // Nobody waits for its answer (the library's shutdown): a notice, which
    // leaves at once and also while the runtime stops.
    if (callbackCopy.expired())
        client->noticeForPeerLibrary(command, *body, std::move(answer), replyCopy);
    else
        client->requestForPeerLibrary(command, *body, std::move(answer), 0, replyCopy);
    return 0;
}
