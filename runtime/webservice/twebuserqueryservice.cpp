/*
 * Turns a user query into one QueryUser transaction for the web-service client, adding the
 * ZorbelID that the host gives for the user id.
 */
#include "webservice/twebuserqueryservice.h"

#include "webservice/tclizorbelserver.h"
#include "webservice/twebservicehost.h"

void TWebUserQueryService::queryUsers(const std::string& userId, const TContactList& contacts)
{
    TCliZorbelServer* client = TCliZorbelServer::instance();
    std::shared_ptr<TWebServiceHost> host = TWebServiceHost::get();
    // The caller gets no error: a dropped query shows only in the log.
    if (!client || !host) {
        LOG4CXX_WARN(TIfZorbelServerBase::webLogger(), "no web-service client: user query dropped");
        return;
    }
    client->send(std::unique_ptr<TCliZorbelServer::QueryUser>(
        new TCliZorbelServer::QueryUser(userId, host->getZorbelId(userId), contacts)));
}
