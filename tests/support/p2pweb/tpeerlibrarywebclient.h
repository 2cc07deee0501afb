#pragma once
#include "tfixtureaccounthost.h"
#include "tservicestandin.h"
#include "transport/p2phttpsendfunction.h"

#include <memory>

class TCliZorbelServer;

// The runtime's web-service client of a stand-in that runs already (over
// TLS, its CA from the test keys), signing as one fixture account, and the
// HTTP function the runtime registers with the peer library. Installs its
// account host process-wide while it lives.
class TPeerLibraryWebClient
{
public:
    TPeerLibraryWebClient(int standInPort, const TServiceStandIn::Account& account);
    ~TPeerLibraryWebClient();
    TPeerLibraryWebClient(const TPeerLibraryWebClient&) = delete;
    TPeerLibraryWebClient& operator=(const TPeerLibraryWebClient&) = delete;

    bool ready() const { return _ready; }
    // The requests of the library sign as this account from now on.
    void signAs(const TServiceStandIn::Account& account);
    // For P2PHttpTransportBridge::Create; it must not outlive this object.
    // Answers 1, taking nothing, once the client has been stopped.
    P2PHttpSendFunction hostFunction();
    // The host function then refuses every request.
    void stop();

private:
    int send(const std::string& command, const TSerialXML::Leaf* body, P2PHttpReplyFunction replyFunction,
             std::weak_ptr<P2PHttpTransportBridgeCallbackInterface>* callback,
             std::shared_ptr<TSerialXML::Leaf>* reply);

    std::shared_ptr<TFixtureAccountHost> _host;
    std::unique_ptr<TCliZorbelServer> _client;
    bool _ready = false;
};
