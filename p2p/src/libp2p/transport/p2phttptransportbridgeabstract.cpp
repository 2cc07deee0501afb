/*
 * Unpacks a request object into the arguments of SendHttpRequest, adding a reply record from
 * CreateReply.
 */
#include "transport/p2phttptransportbridgeabstract.h"

#include "services/p2phttprequest.h"

bool P2PHttpTransportBridgeAbstract::Send(const P2PHttpRequest& request)
{
    return SendHttpRequest(request.GetCommand(), request.GetMethod(), request.GetBody(), request.GetCallback(),
                           request.CreateReply());
}
